#include "rtserver/session/event_target.h"

#include <array>
#include <cstddef>
#include <typeinfo>

namespace rt {

namespace {

// NOTE: a cast from Object across to EventTarget walks the object's whole class hierarchy
// on every call, dearer than the rest of an event's handling. Where the EventTarget part
// lies within an object depends on its class alone (no class here inherits virtually), so
// each class is cast once and its answer kept; a class not kept is simply cast again.
struct ClassAnswer {
    const std::type_info* type = nullptr;
    bool is_target = false;
    std::ptrdiff_t offset = 0;  // from the Object part to the EventTarget part
};

constexpr std::size_t kKeptClasses = 16;
thread_local std::array<ClassAnswer, kKeptClasses> t_answers;
thread_local std::size_t t_next_answer = 0;

EventTarget* at_offset(Object* object, std::ptrdiff_t offset)
{
    return reinterpret_cast<EventTarget*>(reinterpret_cast<char*>(object) + offset);
}

}  // namespace

EventTarget* event_target_of(const Value& value)
{
    if (!value.is_object())
        return nullptr;
    Object* object = value.object().get();
    const std::type_info* type = &typeid(*object);
    for (const ClassAnswer& answer : t_answers) {
        if (answer.type == type)
            return answer.is_target ? at_offset(object, answer.offset) : nullptr;
    }
    EventTarget* target = dynamic_cast<EventTarget*>(object);
    ClassAnswer& kept = t_answers[t_next_answer++ % kKeptClasses];
    kept = {type, target != nullptr,
            target ? reinterpret_cast<char*>(target) - reinterpret_cast<char*>(object) : 0};
    return target;
}

}  // namespace rt
