/*
 * Defines the head widget's constructor and destructor, both with default behaviour.
 */
#include "game_engine/objects/body/object_head_widget.h"

ObjectHeadWidget::ObjectHeadWidget() = default;

ObjectHeadWidget::~ObjectHeadWidget() = default;
