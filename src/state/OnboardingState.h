#pragma once

#include "host/Json.h"

#include <optional>

namespace tessaly {

struct OnboardingState {
    // The wizard was finished or skipped.
    bool completed = false;
    // The print-service set-up was skipped in the wizard.
    bool qzSkipped = false;

    friend bool operator==(const OnboardingState&, const OnboardingState&) = default;

    Json toJson() const
    {
        Json json = Json::object();
        json["completed"] = completed;
        json["qzSkipped"] = qzSkipped;
        return json;
    }

    // Non-boolean members read as false; nullopt when `value` is not an object.
    static std::optional<OnboardingState> fromJson(const Json& value)
    {
        if (!value.is_object())
            return std::nullopt;
        auto flag = [&](const char* key) {
            auto it = value.find(key);
            return it != value.end() && it->is_boolean() && it->get<bool>();
        };
        return OnboardingState{flag("completed"), flag("qzSkipped")};
    }
};

} // namespace tessaly
