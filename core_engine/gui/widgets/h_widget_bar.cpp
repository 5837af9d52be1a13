/*
 * Builds a WidgetBar with 0, the horizontal kind, and adds nothing else.
 */
#include "core_engine/gui/widgets/h_widget_bar.h"

HWidgetBar::HWidgetBar() : WidgetBar(0) {}

HWidgetBar::~HWidgetBar() = default;
