/*
 * Builds a WidgetBar with the argument 1 and adds nothing further.
 */
#include "core_engine/gui/widgets/v_widget_bar.h"

VWidgetBar::VWidgetBar() : WidgetBar(1) {}

VWidgetBar::~VWidgetBar() = default;
