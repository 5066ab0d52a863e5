alert('helper loaded');
