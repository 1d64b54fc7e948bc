#pragma once

#include "core/values/Value.h"

#include <QString>
#include <boost/json/object.hpp>
#include <optional>
#include <variant>

namespace lattiscope {

// The events alerts raise, named after the Socket API's alert types; a gift of memberships
// with a count is the gifter's.
namespace streamlabsEvent {
inline constexpr char kDonation[] = "donation";
inline constexpr char kMembership[] = "subscription";
inline constexpr char kSuperchat[] = "superchat";
inline constexpr char kGiftee[] = "membershipGift";
inline constexpr char kGifter[] = "membershipGiftStart";
} // namespace streamlabsEvent

// One alert of the Socket API made ready for graphs: the package event it raises and its
// fields as texts (a field that is absent or null is left out). Why it does not fit
// otherwise; none for alert types graphs do not listen to.
struct StreamlabsAlert {
    QString event;
    Record fields;
};
std::optional<std::variant<StreamlabsAlert, QString>>
readStreamlabsAlert(const QString& type, const QString& platform,
                    const boost::json::value& element);

} // namespace lattiscope
