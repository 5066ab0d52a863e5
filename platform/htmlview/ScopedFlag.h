// A flag set for a scope: "in progress" states of the view (a layout being
// built, fields being brought in step) that must be clear again however the
// scope ends, an exception included.
#pragma once

namespace htmlview {

class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~ScopedFlag() { m_flag = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& m_flag;
};

}  // namespace htmlview
