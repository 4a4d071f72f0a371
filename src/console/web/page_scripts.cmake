# The page's script: page.js and the modules it imports, each a file of the site.
set(Q2_PAGE_SCRIPTS page.js address.js clock.js display.js download.js ending.js gamepads.js
    keys.js online.js recordings.js score_store.js sound.js status.js touch.js)
