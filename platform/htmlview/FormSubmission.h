// What submitting a form sends: its fields' entries, encoded, to its action
// by its method.
#pragma once

#include "HtmlTree.h"

#include <memory>
#include <string>

namespace htmlview {

class FormControls;

struct FormSubmission {
    std::wstring address;  // the action; a GET's carries the entries as its query
    bool post = false;
    std::string body;      // a POST's entries
};

// The submission of `form` on the page at `pageUrl`, with `submitter` the
// button used (or null) and the values the fields hold now. False when the
// page may not reach the form's action: nothing is sent then.
bool BuildFormSubmission(FormControls& fields, const std::wstring& pageUrl, const std::shared_ptr<Node>& form,
                         const Node* submitter, FormSubmission* submission);

}  // namespace htmlview
