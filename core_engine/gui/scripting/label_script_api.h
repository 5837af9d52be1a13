#pragma once

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/i_text_provider.h"
#include "core_engine/gui/widgets/label.h"

// Label members with steps of their own, for the GUI package.

// What the package's "sigc::signal1<string,string>" is in C++.
using LabelFormatSignal = decltype(Label::format);

// The label gets a reference of its own: the script's reference stays the
// script's, so the collector or delete never frees a provider in use. Nil
// keeps the current provider.
void set_text_provider(Label* self, ITextProvider* provider);
// Scripts hand the item as const; the label only reads it. Nil is ignored.
void set_config_item(Label* self, const ConfigItem* item);
