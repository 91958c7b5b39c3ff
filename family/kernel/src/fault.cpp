// Fault injection: arm an event kind, and its Nth event from now fails.
//
//   KrnFaultArm / KrnFaultArmLineNumber / KrnFaultReset
//   KrnFaultEvents / KrnFaultFired / KrnFaultCheck

#include <atomic>

#include "kepkrn.h"

namespace {

// Counts events by kind and makes a chosen one fail. Arming stores a countdown for a kind, or a
// line number; KrnFaultCheck, which kernel.cpp calls only while KrnFaultActive is set, counts the
// event and returns 1 when it must fail. The state is shared by the whole process, and
// updateActive recomputes the flag after arming, a reset or a countdown that runs out.
struct FaultState {
    std::atomic<int32_t> remaining[KRN_FAULT_KINDS];  // 0: not armed
    std::atomic<int32_t> events[KRN_FAULT_KINDS];
    std::atomic<int32_t> fired[KRN_FAULT_KINDS];
    std::atomic<int32_t> lineNumber{-1};
};

FaultState g_fault;

void updateActive() {
    int32_t active = g_fault.lineNumber.load() >= 0;
    for (auto &r : g_fault.remaining) active |= r.load() > 0;
    KrnFaultActive = active;
}

bool validKind(int32_t kind) { return kind >= 0 && kind < KRN_FAULT_KINDS; }

}  // namespace

extern "C" {

volatile int32_t KrnFaultActive = 0;

void KEP_CALL KrnFaultArm(int32_t kind, int32_t nth) {
    if (!validKind(kind)) return;
    g_fault.remaining[kind].store(nth > 0 ? nth : 0);
    g_fault.fired[kind].store(0);
    g_fault.events[kind].store(0);
    updateActive();
}

void KEP_CALL KrnFaultArmLineNumber(int32_t line) {
    g_fault.lineNumber.store(line);
    updateActive();
}

void KEP_CALL KrnFaultReset(void) {
    for (int32_t k = 0; k < KRN_FAULT_KINDS; ++k) {
        g_fault.remaining[k].store(0);
        g_fault.events[k].store(0);
        g_fault.fired[k].store(0);
    }
    g_fault.lineNumber.store(-1);
    updateActive();
}

int32_t KEP_CALL KrnFaultEvents(int32_t kind) { return validKind(kind) ? g_fault.events[kind].load() : 0; }

int32_t KEP_CALL KrnFaultFired(int32_t kind) { return validKind(kind) ? g_fault.fired[kind].load() : 0; }

int32_t KEP_CALL KrnFaultCheck(int32_t kind, int32_t line) {
    if (!validKind(kind)) return 0;
    g_fault.events[kind].fetch_add(1);
    // A matching line stays armed: it fails at each such call until another number or a reset
    // replaces it.
    if (kind == KRN_FAULT_LINE && line >= 0 && line == g_fault.lineNumber.load()) {
        g_fault.fired[kind].store(1);
        return 1;
    }
    int32_t left = g_fault.remaining[kind].load();
    // A failed exchange reloads left, so just one thread takes the count from 1 to 0. Armed with
    // 3, the calls see 3, 2, 1 and the third fails.
    while (left > 0 && !g_fault.remaining[kind].compare_exchange_weak(left, left - 1)) {}
    if (left == 1) {
        g_fault.fired[kind].store(1);
        updateActive();
        return 1;
    }
    return 0;
}

}  // extern "C"
