#include "view/model.h"

namespace quill::view {

const char* state_name(State state) {
    switch (state) {
        case State::Landed: return "landed";
        case State::Closed: return "closed";
        case State::Open: break;
    }
    return "open";
}

const char* base_how_name(BaseHow how) {
    switch (how) {
        case BaseHow::Landing: return "landing";
        case BaseHow::Branch: return "branch";
        case BaseHow::FastForward: return "fast-forward";
        case BaseHow::Inferred: return "inferred";
        case BaseHow::DefaultBranch: break;
    }
    return "default-branch";
}

}  // namespace quill::view
