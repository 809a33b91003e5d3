// The interface of per-frame object modifiers (noise motion, skeletal animation): geometry
// objects apply their modifiers in turn on every update. The modifiers themselves live with the
// geometry code.
#pragma once

#include <string>

class Object;

class ObjectModifier {
public:
    virtual ~ObjectModifier() = default;

    virtual void Apply(Object* object) = 0;
    // The kind's name; kinds that do not name themselves are "Undefined".
    virtual std::string GetTypeName() { return "Undefined"; }
};
