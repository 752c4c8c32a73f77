#pragma once
// A remote object for tests: registered under a fresh TID, without a creation command.

#include <memory>

#include "rtserver/objects/robject.h"
#include "rtserver/session/object_registry.h"

namespace test {

class TestObject : public rt::RObject {
public:
    std::string_view class_name() const override { return "TestObject"; }
};

inline std::shared_ptr<TestObject> registered_object(rt::EventCallback callback = {})
{
    auto object = rt::make<TestObject>();
    object->nTID = rt::RTIDALLOC(object);
    object->bEvent = std::move(callback);
    return object;
}

}  // namespace test
