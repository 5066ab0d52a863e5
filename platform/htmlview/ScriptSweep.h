// The sweep of a closing page's script objects.
#pragma once

namespace htmlview {

class DocumentObject;
class ScriptHost;

// Empties the script objects of the document's own engine that only the page
// holds, so that objects caught in closure cycles (which the engine never
// collects) let go of what they refer to outside the page. Objects of other
// engines are never touched, nor are the page's objects that something
// outside the page can still reach (the host, another page or dialog).
void SweepPageScriptObjects(DocumentObject& document, ScriptHost& scripts);

}  // namespace htmlview
