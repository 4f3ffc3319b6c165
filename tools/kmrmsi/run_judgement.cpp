// KMRMSI.DLL: what the next install does with a rollback record that another
// run left, from what it learned of the record and of the run's process.
#include "decisions.h"

DeadRunVerdict kmr_judge_dead_run(const DeadRunFacts& facts, const wchar_t** why)
{
    *why = 0;
    if (!facts.random_name)
        *why = L"its name is not a run id";
    else if (facts.foreign)
        *why = facts.foreign;
    else if (!facts.names_process)
        *why = L"it does not say which process made it";
    // An unarmed record is one whose run died while recording, before f2: it has no check value yet.
    else if (facts.armed && (!facts.seal_holds || (facts.has_after && !facts.after_seal_holds)))
        *why = L"its check value does not match what it holds";
    if (*why) return DEAD_RUN_FOREIGN;
    if (facts.state != RUN_OVER) return DEAD_RUN_LEFT_ALONE;
    // Put back only what no other install has changed since the run died, so
    // that nothing of that install goes with it. A run that died before f2 changed nothing.
    return !facts.armed || facts.untouched ? DEAD_RUN_PUT_BACK : DEAD_RUN_DROPPED;
}
