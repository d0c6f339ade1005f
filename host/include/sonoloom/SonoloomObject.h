#pragma once

#include <sonoloom/Export.h>
#include <sonoloom/Result.h>
#include <sonoloom/SLAny.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sonoloom {

// Root of every host object: named properties with descriptors, getters and setters, and actions.
// Property and action tables may be read and written from any thread. Getters, setters and actions
// are called without any host lock held, so they may themselves use the object.
class SONOLOOM_API SonoloomObject {
public:
    using Action = std::function<Result<SLAny>(const SLAnyMap&)>;

    explicit SonoloomObject(const std::string& objectType);
    virtual ~SonoloomObject();

    SonoloomObject(const SonoloomObject&) = delete;
    SonoloomObject& operator=(const SonoloomObject&) = delete;

    // Calls the property's setter. An unknown or read-only property gives an error result.
    virtual Result<void> setValue(const std::string& name, const SLAny& value);
    // Calls the property's getter. An unknown property gives an error result.
    virtual Result<SLAny> getValue(const std::string& name);
    // Calls a registered action. An unknown action gives an error result.
    virtual Result<SLAny> callAction(const std::string& name, const SLAnyMap& arguments);

    // Keeps copies of all four. The getter must hold an SLAnyGetter; the setter holds an
    // SLAnySetter, or nothing for a read-only property. Registering a name again replaces it.
    // Throws std::invalid_argument for an empty name or accessors of the wrong kind.
    void registerProperty(const std::string& name, const SLAnyMap& descriptor, const SLAny& getter,
                          const SLAny& setter);
    void registerAction(const std::string& name, Action action);

    const std::string& getObjectType() const;
    bool hasProperty(const std::string& name) const;
    std::vector<std::string> getPropertyNames() const;
    // Descriptor as registered; throws std::out_of_range for an unknown property.
    SLAnyMap getPropertyDescriptor(const std::string& name) const;

private:
    struct Property {
        SLAnyMap descriptor;
        SLAnyGetter getter;
        SLAnySetter setter;  // empty for read-only properties
    };

    std::shared_ptr<const Property> findProperty(const std::string& name) const;

    const std::string objectType;
    mutable std::mutex tableMutex;  // guards the two tables, never held while calling out
    std::map<std::string, std::shared_ptr<const Property>> properties;
    std::map<std::string, std::shared_ptr<const Action>> actions;
};

}  // namespace sonoloom
