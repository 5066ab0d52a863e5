// Shared by the sample's pages: shows what the page can see of the program
// through window.tulo, and opens the next page of the walk after a delay.
function describeWindow() {
    var text;
    if (typeof window.tulo == 'undefined' || !window.tulo || !window.tulo.host) {
        text = 'window.tulo: not available on this page';
    } else {
        var a = window.getAttributes();
        text = 'window.tulo: available. Window type ' + a.getType() +
               ', minimise box ' + a.getMinimizedBox() +
               ', on top ' + a.getAlwaysOnTop() +
               ', resizable ' + a.getResizable() + '.';
    }
    var state = document.getElementById('state');
    if (state) state.innerText = text;
}

function openLater(address, caption, delay) {
    window.sampleNext = function () {
        if (typeof window.tulo != 'undefined' && window.tulo && window.tulo.host)
            window.tulo.host.run(address, caption);
    };
    setTimeout('sampleNext()', delay);
}
