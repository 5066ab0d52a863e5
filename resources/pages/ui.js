// Shared by the built-in pages: their title buttons call it when the
// pointer moves over them. The pages need no behaviour there, so it does
// nothing.
function button(objControl, fFocusable) {
}
