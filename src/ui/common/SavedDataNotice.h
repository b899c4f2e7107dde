#pragma once

#include "ui/i18n/Translate.h"

#include <exception>

namespace tessaly {

// What a screen that fell back to its saved copy says about the failure: the platform answered
// with an error or with something unusable ("could not be read", with the error number when
// there is one), or no answer came at all ("Offline").
struct SavedDataNotice {
    QString key; // a translation key
    TranslationValues values;
};

SavedDataNotice savedDataNotice(const std::exception_ptr& failure);

} // namespace tessaly
