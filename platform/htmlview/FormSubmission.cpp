// A form's submission, as a browser builds it.
//
// Traps: the action and method are the page's text: the action is resolved
// against the document itself (an empty, "?query" or "#part" one included)
// and goes only where the page may go; the method is read without regard to
// case or blanks around it, anything but "post" being a GET, whose query
// replaces the action's own (and its fragment).
#include "FormSubmission.h"
#include "Address.h"
#include "FormControls.h"
#include "FormEncode.h"

#include <algorithm>
#include <cwctype>

namespace htmlview {

bool BuildFormSubmission(FormControls& fields, const std::wstring& pageUrl, const std::shared_ptr<Node>& form,
                         const Node* submitter, FormSubmission* submission) {
    const std::wstring* actionText = form->Attribute(L"action");
    std::wstring action = ResolveUrl(pageUrl, actionText ? *actionText : std::wstring());
    if (!PageMayReach(pageUrl, action)) return false;
    std::string encoded = FormEncodeEntries(fields.Entries(form, submitter));
    const std::wstring* methodText = form->Attribute(L"method");
    std::wstring method = methodText ? *methodText : std::wstring();
    while (!method.empty() && iswspace(method.back())) method.pop_back();
    const size_t start = std::min(method.size(), method.find_first_not_of(L" \t\n\r\f"));
    if (EqualsNoCase(method.substr(start), L"post")) {
        submission->address = std::move(action);
        submission->post = true;
        submission->body = std::move(encoded);
        return true;
    }
    const size_t cut = action.find_first_of(L"?#");
    if (cut != std::wstring::npos) action.resize(cut);
    submission->address = action + L"?" + std::wstring(encoded.begin(), encoded.end());
    submission->post = false;
    submission->body.clear();
    return true;
}

}  // namespace htmlview
