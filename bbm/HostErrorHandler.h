// A handler for the errors that the host's ErrorThrow raises, for the few
// steps that expect an error and go on after it: reading a numbered list of
// settings until the first one that is missing (whose reading raises 553
// "Missing parameter: ...").
//
// The host resumes in the innermost handler: a throwing host ends the step
// with HostErrorAbort, which the handler catches; a returning host returns, and
// the step sees its call fail. Either way the host records the error as
// handled, and it does not end the operation or fail the job. Nothing else in
// the algorithm catches a host error.
#pragma once

#include <utility>

#include "FlashProgAPI.h"

/// Runs `step` (a callable answering bool: true when it ran to its end) inside
/// a handler. Answers the step's answer, or false when an error ended it.
template <class Step>
bool RunHandled(Step&& step) {
    HostErrorHandlerScope handler;
    try {
        return std::forward<Step>(step)();
    } catch (const HostErrorAbort&) {
        return false;
    }
}
