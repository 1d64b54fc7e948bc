#pragma once

#include "core/Value.h"

#include <QString>
#include <boost/json/object.hpp>
#include <optional>
#include <variant>

namespace lattiscope {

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
