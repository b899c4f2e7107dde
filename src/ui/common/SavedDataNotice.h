#pragma once

#include "state/EventRoster.h"
#include "ui/i18n/Translate.h"

#include <exception>

namespace tessaly {

class Translator;

// What a screen that fell back to its saved copy says about the failure: the platform answered
// with an error or with something unusable ("could not be read", with the error number when
// there is one), or no answer came at all ("Offline").
struct SavedDataNotice {
    QString key; // a translation key
    TranslationValues values;
};

SavedDataNotice savedDataNotice(const std::exception_ptr& failure);

// The line a screen shows over a roster's list: the notice when it fell back to the saved copy,
// the failure's own text when it could not, empty when the list is the platform's.
QString rosterMessage(const EventRoster::Failure& failure, const Translator& translator);

} // namespace tessaly
