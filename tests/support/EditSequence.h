// Random sequences of editor edits, undone and redone whole: what the undo property test and
// the edit history fuzz target share. The choices come from a seeded generator or from the
// bytes of a fuzz input, so every sequence can be made again.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace lattiscope::testing {

// Where a sequence's choices come from.
class Choices {
public:
    virtual ~Choices() = default;
    // A number below n (n > 0).
    virtual size_t below(size_t n) = 0;
    // Whether the choices ran out: the sequence ends.
    virtual bool exhausted() const { return false; }
};

class SeededChoices : public Choices {
public:
    explicit SeededChoices(uint64_t seed) : random_(seed) {}
    size_t below(size_t n) override {
        return std::uniform_int_distribution<size_t>(0, n - 1)(random_);
    }

private:
    std::mt19937_64 random_;
};

// One byte per choice, two where a choice has more than 256 ways; zeros once read out.
class ByteChoices : public Choices {
public:
    explicit ByteChoices(std::string_view bytes) : bytes_(bytes) {}
    size_t below(size_t n) override {
        size_t value = next();
        if (n > 256) value = value << 8 | next();
        return value % n;
    }
    bool exhausted() const override { return at_ >= bytes_.size(); }

private:
    size_t next() { return at_ < bytes_.size() ? uint8_t(bytes_[at_++]) : 0; }
    std::string_view bytes_;
    size_t at_ = 0;
};

// Makes up to `maxEdits` edits chosen by `choices` on a small project, through the entry points
// the editor uses (the edit history, the item operations, paste), with undos and redos among
// them, checking the model after every step; then undoes every step and redoes them all.
// Undone whole, the written project must be the start byte for byte; redone, the end. Returns
// the first rule broken, with the steps that led to it, or nothing.
std::optional<std::string> checkEditSequence(Choices& choices, int maxEdits);

} // namespace lattiscope::testing
