// A value that one thread writes and another reads. Copies of a SharedValue are handles to
// the same cell, so a worker can keep its handle after the object that made it is gone.
// Every read sees either the old or the new value whole.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

template <typename T> class SharedValue {
public:
    SharedValue() : cell_(std::make_shared<Cell>()) {}
    explicit SharedValue(T value) : cell_(std::make_shared<Cell>()) {
        cell_->value = std::move(value);
    }

    T get() const {
        std::lock_guard lock(cell_->mutex);
        return cell_->value;
    }
    void set(T value) {
        std::lock_guard lock(cell_->mutex);
        cell_->value = std::move(value);
    }
    // Replaces the value with `next` only while it still equals `expected`.
    bool compare_and_set(const T& expected, T next) {
        std::lock_guard lock(cell_->mutex);
        if (!(cell_->value == expected))
            return false;
        cell_->value = std::move(next);
        return true;
    }

private:
    struct Cell {
        mutable std::mutex mutex;
        T value{};
    };
    std::shared_ptr<Cell> cell_;
};
