// A value tied to a control: reading gives what the control shows at that moment, setting it
// updates the control, and the operator's input changes it at once. Copies are handles to
// the same value, so an action can hold its row's value wherever the row moves.
// UI thread only; the worker reads through the UI link.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <utility>

template <typename T> class BoundValue {
public:
    BoundValue() : state_(std::make_shared<State>()) {}
    explicit BoundValue(T initial) : BoundValue() { state_->value = std::move(initial); }

    T get() const { return state_->read ? state_->read() : state_->value; }

    void set(const T& value) const {
        state_->value = value;
        if (state_->write)
            state_->write(value);
    }

    // Ties the value to a control: `read` asks the control (null: the value is kept here),
    // `write` shows a value in it. The control is shown the current value at once.
    void bind(std::function<T()> read, std::function<void(const T&)> write) const {
        const T current = get();
        state_->read = std::move(read);
        state_->write = std::move(write);
        set(current);
    }

private:
    struct State {
        T value{};
        std::function<T()> read;
        std::function<void(const T&)> write;
    };
    std::shared_ptr<State> state_;
};

using BoundText = BoundValue<QString>;
using BoundFlag = BoundValue<bool>;
