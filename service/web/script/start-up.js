  // ---------------------------------------------------------------------------------------------
  // Start-up

  applyStyleSheet();

  document.addEventListener('DOMContentLoaded', () => {
    const page = document.body.dataset.page;
    if (page === 'overview') overviewPage();
    else if (page === 'advanced') advancedPage();
  });
  // The end of the closure that opening.js, the first part, opens.
})();
