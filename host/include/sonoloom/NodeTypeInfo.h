#pragma once

#include <sonoloom/Export.h>
#include <sonoloom/SLAny.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace sonoloom {

// Describes one node type to the host: names, texts, tags and property descriptors.
struct SONOLOOM_API NodeTypeInfo {
    std::string typePrefix;
    std::string typeName;
    std::string displayName;
    std::string description;
    std::vector<std::string> tags;
    SLAnyMap firstMap;
    SLAnyMap properties;  // property name -> SLAny holding the descriptor map
    SLAnyMap thirdMap;
    SLAnyMap fourthMap;

    // typePrefix + "." + typeName, the full stop always present.
    std::string getFQTypeName() const {
        std::string name = typePrefix + ".";
        name += typeName;
        return name;
    }

    // The descriptor of a property; throws std::runtime_error when there is no such property.
    SLAnyMap getProperty(const std::string& key) const {
        if (properties.hasKey(key)) {
            return SLAny::convert<SLAnyMap>(properties.at(key));
        }
        throw std::runtime_error("[NodeTypeInfo] Property key '" + key +
                                 "' not found for node type '" + getFQTypeName() + "'.");
    }
};

}  // namespace sonoloom
