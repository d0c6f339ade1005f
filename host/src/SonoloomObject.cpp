/*
 * SonoloomObject keeps two name-keyed tables under one mutex: properties (a descriptor, a getter
 * and an optional setter) and actions. setValue, getValue and callAction dispatch to these tables
 * by name. Entries are held as shared_ptr to const, so a lookup copies the pointer under the lock
 * and the call itself runs after the lock is released. A getter, setter or action can therefore
 * call back into this object, and re-registering a name meanwhile leaves the entry in use alive.
 */
#include <sonoloom/SonoloomObject.h>

#include <stdexcept>

namespace sonoloom {

SonoloomObject::SonoloomObject(const std::string& objectType) : objectType(objectType) {}

SonoloomObject::~SonoloomObject() = default;

std::shared_ptr<const SonoloomObject::Property> SonoloomObject::findProperty(
    const std::string& name) const {
    std::lock_guard<std::mutex> lock(tableMutex);
    auto found = properties.find(name);
    return found == properties.end() ? nullptr : found->second;
}

// Errors come back as a Result rather than as an exception. An unknown name and a property without
// a setter give distinct messages prefixed with the object type, for example "[node] Property
// 'gain' is read-only".
Result<void> SonoloomObject::setValue(const std::string& name, const SLAny& value) {
    std::shared_ptr<const Property> property = findProperty(name);
    if (!property) {
        return Result<void>::error("[" + objectType + "] Unknown property '" + name + "'");
    }
    if (!property->setter) {
        return Result<void>::error("[" + objectType + "] Property '" + name + "' is read-only");
    }
    return property->setter(value);
}

Result<SLAny> SonoloomObject::getValue(const std::string& name) {
    std::shared_ptr<const Property> property = findProperty(name);
    if (!property) {
        return Result<SLAny>::error("[" + objectType + "] Unknown property '" + name + "'");
    }
    return property->getter();
}

Result<SLAny> SonoloomObject::callAction(const std::string& name, const SLAnyMap& arguments) {
    std::shared_ptr<const Action> action;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        auto found = actions.find(name);
        if (found != actions.end()) action = found->second;
    }
    if (!action) return Result<SLAny>::error("[" + objectType + "] Unknown action '" + name + "'");
    return (*action)(arguments);
}

// Throws std::invalid_argument for an empty name or an empty getter. Throws SLAnyConversionError
// if getter or setter holds the wrong kind. An empty SLAny setter makes the property read-only,
// and registering an existing name replaces it.
void SonoloomObject::registerProperty(const std::string& name, const SLAnyMap& descriptor,
                                      const SLAny& getter, const SLAny& setter) {
    if (name.empty()) throw std::invalid_argument("SonoloomObject: property name is empty");
    auto property = std::make_shared<Property>();
    property->descriptor = descriptor;
    property->getter = SLAny::convert<SLAnyGetter>(getter);
    if (!property->getter)
        throw std::invalid_argument("SonoloomObject: getter of '" + name + "' is empty");
    if (setter.getKind() != SLAny::Kind::Empty)
        property->setter = SLAny::convert<SLAnySetter>(setter);

    std::lock_guard<std::mutex> lock(tableMutex);
    properties[name] = std::move(property);
}

void SonoloomObject::registerAction(const std::string& name, Action action) {
    if (name.empty() || !action) {
        throw std::invalid_argument("SonoloomObject: action needs a name and a function");
    }
    auto shared = std::make_shared<const Action>(std::move(action));
    std::lock_guard<std::mutex> lock(tableMutex);
    actions[name] = std::move(shared);
}

const std::string& SonoloomObject::getObjectType() const {
    return objectType;
}

bool SonoloomObject::hasProperty(const std::string& name) const {
    return findProperty(name) != nullptr;
}

std::vector<std::string> SonoloomObject::getPropertyNames() const {
    std::lock_guard<std::mutex> lock(tableMutex);
    std::vector<std::string> names;
    names.reserve(properties.size());
    for (const auto& entry : properties) names.push_back(entry.first);
    return names;
}

SLAnyMap SonoloomObject::getPropertyDescriptor(const std::string& name) const {
    std::shared_ptr<const Property> property = findProperty(name);
    // Unlike getValue, which returns an error Result, an unknown name here throws
    // std::out_of_range.
    if (!property) throw std::out_of_range("[" + objectType + "] Unknown property '" + name + "'");
    return property->descriptor;
}

}  // namespace sonoloom
