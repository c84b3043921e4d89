// Every hover hint of the page: a title and one plain paragraph saying what
// the control does, when it helps and what it leaves alone.

export interface HintEntry {
  title: string;
  body: string;
}

export const hintCatalog = {
  // Toolbar
  'toolbar.add-folder': {
    title: 'Add a source folder',
    body: 'Pick a folder with samples and Tolvy adds it to the library and scans every WAV file inside it, sub-folders included. Your files stay where they are: Tolvy only reads them. A folder inside one you already added is not added twice.',
  },
  'toolbar.density': {
    title: 'List density',
    body: 'Switches between tight, normal and roomy rows in the file list. Tighter rows fit more files on screen; roomier ones are easier to aim at. It changes nothing else — for bigger text and controls use the interface scale in Settings.',
  },
  'toolbar.filter-category': {
    title: 'Filter by category',
    body: 'Shows only files of one category, such as kicks, snares or pads. Categories come from the file and folder names, or from what you set yourself. The list offers only categories that occur in the current view.',
  },
  'toolbar.filter-tags': {
    title: 'Filter by tags',
    body: 'Shows only files that carry the tags you pick. Choose several tags and decide with the switch beside them whether a file needs any one of them or all of them.',
  },
  'toolbar.tag-mode': {
    title: 'Match any or all tags',
    body: 'Any keeps a file when it has at least one selected tag. All keeps only files that have every selected tag. You can switch modes without choosing the tags again.',
  },
  'toolbar.filter-duration': {
    title: 'Filter by length',
    body: 'Keeps files of one length range, from short one-shots under a second to long loops and recordings. The numbers beside each range count the files in the current view.',
  },
  'toolbar.filter-bpm': {
    title: 'Filter by tempo',
    body: 'Keeps files whose tempo lies in a range or matches the values you pick. Files without a tempo — most one-shots — drop out while this filter is on.',
  },
  'toolbar.filter-channels': {
    title: 'Mono or stereo',
    body: 'Keeps only mono or only stereo files. Handy when a sampler or a track wants one kind; the files themselves are not changed.',
  },
  'toolbar.filter-bitdepth': {
    title: 'Filter by bit depth',
    body: 'Keeps files of one bit depth, such as 16 or 24 bit. Only depths that occur in the current view are offered.',
  },
  'toolbar.filter-samplerate': {
    title: 'Filter by sample rate',
    body: 'Keeps files recorded at one sample rate, such as 44.1 or 48 kHz. Only rates that occur in the current view are offered.',
  },
  'toolbar.filter-size': {
    title: 'Filter by file size',
    body: 'Keeps files of one size range, from tiny one-shots to large recordings. The numbers beside each range count the files in the current view.',
  },
  'toolbar.filter-reset': {
    title: 'Reset all filters',
    body: 'Clears every filter of the toolbar at once — length, tempo, format, category and tags — so the whole view shows again. The search text, the folder you picked and the sort order stay.',
  },
  'toolbar.search': {
    title: 'Search by name',
    body: 'Filters the list as you type, matching file names only — folder names and comments are not searched. Type several words and a file matching any one of them stays in the list. Put a name in quotes — "kick 01" — and only files called exactly that stay; the .wav ending is optional. The counter on the right always shows how many files match right now.',
  },
  'toolbar.filter-menu': {
    title: 'Filters',
    body: 'Opens every filter of the toolbar in one menu while the window is too narrow to show them side by side. The filters work exactly as in the wide toolbar.',
  },
  'toolbar.panel-sidebar': {
    title: 'Sources panel',
    body: 'Shows or hides the panel on the left with your source folders, the folder tree, the quick filters and the categories. Hiding it leaves more room for the list; the folder you picked stays in effect.',
  },
  'toolbar.panel-waveform': {
    title: 'Waveform',
    body: 'Shows or hides the waveform of the file in the player below the list. Playback keeps working either way; the waveform lets you see the sound and click into it.',
  },
  'toolbar.panel-inspector': {
    title: 'Inspector panel',
    body: 'Shows or hides the panel on the right with everything Tolvy knows about the selected file: its format, levels, tempo, tags and your note.',
  },
  'toolbar.panel-menu': {
    title: 'Panels',
    body: 'Shows or hides the sources panel, the waveform and the inspector while the window is too narrow for the separate buttons.',
  },
  'toolbar.panel-menu-search': {
    title: 'Search and panels',
    body: 'Opens the search field and the panel switches while the window is at its narrowest. Everything works as in the full toolbar.',
  },
  // Sidebar
  'sidebar.group-toggle': {
    title: 'Group the sidebar',
    body: 'Folds the sections of the sidebar into groups you can open and close, so a long folder tree and the category list do not push each other out of sight.',
  },
  'sidebar.tree-mode': {
    title: 'Folder tree layout',
    body: 'Switches how the folders are shown: as a tree you open level by level, or as a flat list. Picking a folder shows the files inside it and all its sub-folders either way.',
  },
  'sidebar.with-comments': {
    title: 'Files you annotated',
    body: 'Shows every file you wrote a note for, wherever it lies in the library. The number beside it counts them.',
  },
  'sidebar.favorites': {
    title: 'Favorites',
    body: 'Shows every file you marked with a star, wherever it lies in the library. Mark or unmark a file in the list, in the inspector or with Ctrl+D.',
  },
  'sidebar.missing': {
    title: 'Files that went away',
    body: 'Shows the files Tolvy can no longer find on disk — moved, renamed, deleted or on a drive that is not connected. Their markup is kept until you remove them; a file that comes back returns to the library by itself.',
  },
  'sidebar.duplicates': {
    title: 'Copies of the same sample',
    body: 'Looks through the whole library for files that are already in it more than once, and shows them grouped: green for full copies, yellow for the same file under another name. The search runs on every click and is not kept anywhere, so the list is always as fresh as the last scan — and it ignores the filters and the folder you picked, because a copy is worth finding wherever it lies. Inside the view you can narrow what you see down to one kind of match, one group size or one folder. Files that went missing do not take part.',
  },
  'sidebar.reestimate-tempo': {
    title: 'Work the tempo out by ear',
    body: 'Listens again to the loops in this folder and guesses their tempo anew. Only guessed tempos are replaced: tempos you typed in, read from names or from a tag in the file stay as they are. It runs in the background and can be stopped.',
  },
  // Player
  'player.loop': {
    title: 'Repeat the sample',
    body: 'Plays the current file again and again until you stop it or pick another one. Useful for hearing whether a loop runs cleanly.',
  },
  'player.play-through': {
    title: 'Play through the list',
    body: 'When a file ends, the next one in the list starts by itself, so you can audition a folder hands-free. Repeat takes precedence while it is on.',
  },
  'player.locate': {
    title: 'Find the playing file',
    body: 'Scrolls the list to the file that is playing and shows its folder in the sources panel.',
  },
  // Inspector
  'inspector.favorite': {
    title: 'Favorite',
    body: 'Marks the file with a star so you find it again under Favorites in the sources panel. Click again to take the star away.',
  },
  'inspector.comment': {
    title: 'Your note',
    body: 'A note of your own about this file — what it suits, where you used it. Tolvy keeps it in the library and never writes it into the file. Files with a note are listed under Files you annotated.',
  },
  'inspector.reveal': {
    title: 'Show the file on disk',
    body: 'Opens the folder that holds this file in the file manager, with the file selected.',
  },
  'inspector.tempo': {
    title: 'Tempo and its source',
    body: 'The tempo in beats per minute. The short mark to the left of the number says where Tolvy got it. Manual — you typed it in yourself. Name — taken from the numbers in the file and folder names. ACID — a tempo tag the sample’s maker wrote inside the file. Audio — Tolvy’s own guess from listening to the sound, made only for files that sound like a loop; it shows in italics and can be wrong. The four are tried in that order and the first one to answer wins. One-shots and sounds without a steady beat usually have no tempo at all.',
  },
  'inspector.peak': {
    title: 'Peak level',
    body: 'The highest absolute sample value anywhere in the file, across all channels. 0 dBFS is digital full scale; a negative value is the peak headroom left below it. Floating-point WAVs may read above 0 dBFS. This is sample peak, not true peak, so it does not estimate inter-sample peaks, and the player’s Volume control does not affect it.',
  },
  'inspector.rms': {
    title: 'RMS level',
    body: 'Root mean square across every sample in the whole file. In a multichannel file, all channel samples contribute equally; the channels are not summed to mono. It describes average signal energy: closer to 0 dBFS usually means a denser, more continuously loud sample, while a lower value often means more silence or a sharper transient. Leading and trailing silence are included, and a full-scale sine reads about −3.0 dBFS RMS rather than 0 dBFS. This is not LUFS and is not affected by the player’s Volume control.',
  },
  // Missing files
  'missing.removeAll': {
    title: 'Remove all missing files from the library',
    body: 'Drops every file Tolvy can no longer find from the library, together with its tags, favorite mark and note. Nothing on disk is touched. Files that come back later are added again by the next scan, without their old markup.',
  },
  // Duplicates
  'duplicates.level': {
    title: 'Which copies to show',
    body: 'Narrows the view to full copies (green: same name and content), to the same file under another name (yellow), or shows both.',
  },
  'duplicates.groupSize': {
    title: 'How many copies in a group',
    body: 'Shows only groups with a given number of copies, for example to deal with the files that are in the library three times first.',
  },
  'duplicates.transfer': {
    title: 'Keep the markup of what you remove',
    body: 'Before the checked copies go, their tags, favorite marks, comments and categories are handed to the copies that stay — but only where there is room: a tag is added, a star is set, an empty comment is filled, a category is given to a file that had none. Nothing you gave the surviving copy is overwritten. Switch it off and the markup of the removed copies is gone with them. The choice is remembered between runs.',
  },
  'duplicates.removeFromLibrary': {
    title: 'Remove the checked copies from the library',
    body: 'Takes the checked copies out of the library and leaves the files on disk alone. A later scan of their folder adds them again.',
  },
  'duplicates.moveToTrash': {
    title: 'Send the checked copies to the trash',
    body: 'Moves the checked copies to the Trash and takes them out of the library. You can restore them from the Trash as long as it is not emptied; the copies that stay are untouched.',
  },
  'duplicates.folder': {
    title: 'Copies in one folder',
    body: 'Shows only the groups that have a copy in this folder, so you can clean up one pack at a time.',
  },
  'duplicates.checkFolder': {
    title: 'Check the whole folder at once',
    body: 'Checks every copy that lies in this folder for removal, leaving at least one copy of each group unchecked elsewhere. Uncheck single rows before you remove them if you want to keep some.',
  },
  // File list
  'list.duplicateCheck': {
    title: 'Copies to remove',
    body: 'Check the copies you want to get rid of. The unchecked copy of each group stays; removal happens only when you press one of the buttons above the list.',
  },
  'list.duplicateFolderSort': {
    title: 'Order groups by folder',
    body: 'Sorts the duplicate groups by the folders their copies lie in, so copies of one pack come together.',
  },
  'list.favorite': {
    title: 'Favorite',
    body: 'Click the star to mark the file as a favorite, or to take the mark away. With several files selected, all of them follow. Ctrl+D does the same for the active file.',
  },
  'list.category': {
    title: 'Set a category',
    body: 'Click to pick a category for this file, or for all selected files. Tolvy guesses drum categories from the names; what you choose here always wins and is never replaced by a later scan.',
  },
  'list.bpm': {
    title: 'Tempo of a loop',
    body: 'The tempo in beats per minute. Tolvy looks for it in four places and takes the first one that answers: a value you typed in yourself, the numbers in the file and folder names, a tempo tag written inside the file by whoever made it, and — only for files that sound like a loop — its own guess from listening to the sound. A guessed tempo is shown in italics and can be wrong; every other tempo is shown plainly, and the inspector names where each number came from. Double-click a cell to type a tempo in by hand; clear the field and the tempo is gone again. One-shots and anything without a steady beat usually have no tempo at all.',
  },
  'list.tags': {
    title: 'Organize with tags',
    body: 'Click to add tags of your own to this file or to all selected files, and to take them away again. Tags live in the library, never in the files, and you can filter the list by them in the toolbar.',
  },
  // Markup of missing files
  'markup.frozen': {
    title: 'Markup on hold',
    body: 'Tolvy cannot find this file on disk, so everything you gave it — category, tags, favorite mark, comment and a tempo you typed in — is kept exactly as it was and cannot be changed from here. Put the file back, or connect the drive it lives on, and run Rescan — or double-click the row to check this one file right away: it returns with all of it. Remove from Library drops the row and its markup for good.',
  },
  // Status bar
  'status.total': {
    title: 'Collection breakdown',
    body: 'The number of files, their total size and playing time. Click to see the whole collection broken down by length, format, size and category.',
  },
  'status.total-dense': {
    title: 'Files in the collection',
    body: 'The number of files in the library. Click to see the collection broken down by length, format, size and category.',
  },
  'status.filtered': {
    title: 'Filtered',
    body: 'How many files the current folder, search and filters leave in the list, out of the whole library.',
  },
  'status.duplicates': {
    title: 'What the duplicate search found',
    body: 'How many groups of copies the last duplicate search found and how many files they hold. Files without a content fingerprint could not be compared and are counted apart.',
  },
  'status.selected': {
    title: 'Selected',
    body: 'How many files are selected in the list. Actions of the context menu, the category and tag pickers and the favorite star apply to all of them.',
  },
  'status.duplicates-checked': {
    title: 'Checked for removal',
    body: 'How many copies are checked in the duplicates view. Nothing is removed until you press one of the removal buttons.',
  },
  'status.path': {
    title: 'File in the player',
    body: 'Where the file in the player lies on disk. Select the text to copy it.',
  },
  'status.rescan': {
    title: 'Rescan source folders',
    body: 'Re-reads every source folder and adds newly found WAV files. Files that have not changed on disk since the last scan are left alone, so a second pass over the same folders takes a fraction of the time. It can recognize confidently named drums that have No category, but never replaces an existing category, favorite, comment or tags. Files that are gone from disk move to Missing in the sources panel and stay in the library, so your favorites, comments and tags survive an unplugged drive; a file that comes back returns to the list by itself. Folders taken out with Remove from Library are skipped until you bring them back in Settings.',
  },
  'status.compact': {
    title: 'Compact mode',
    body: 'Shrinks Tolvy into a small window that stays on top of other programs, with just the list — made for dragging samples into your music software. Press again to get the full window back with its panels, size and place.',
  },
  'status.theme': {
    title: 'Light or dark',
    body: 'Switches between the light and the dark look. To follow your desktop’s own setting instead, choose System in Settings.',
  },
  'status.settings': {
    title: 'Settings',
    body: 'Opens the settings: theme, interface scale, play on select, these hints, excluded folders and where the library is kept.',
  },
  'status.always-on-top': {
    title: 'Keep window on top',
    body: 'Keeps the Tolvy window above other windows, so it stays in reach while you work in another program. Press again to let it fall behind like any other window.',
  },
  // Settings
  'settings.uiScale': {
    title: 'Interface scale',
    body: 'Sets how large everything is — text, icons, panels — for when the interface comes out too small on a big screen. The − and + buttons step through the sizes one at a time; clicking the percentage opens the whole list. The window resizes along with it, growing up and to the left so that this panel stays under the pointer. This is not the same as list density: density decides how many rows fit, scale decides how big everything looks. Ctrl with + or − steps through the sizes, Ctrl 0 returns to 100%.',
  },
  'settings.autoplay': {
    title: 'Play on select',
    body: 'Plays a file as soon as you select it, so you can audition a folder with the arrow keys alone. Switch it off to play only when you ask.',
  },
  'settings.hints': {
    title: 'Interface hints',
    body: 'These explanations. Turn them off once you know your way around — short tooltips stay either way.',
  },
  'settings.excludedFolders': {
    title: 'Excluded Folders',
    body: 'Folders you took out with Remove from Library. Scans skip them until you bring them back here; their files on disk were never touched.',
  },
  'settings.excludedFoldersCompact': {
    title: 'Excluded Folders',
    body: 'Opens the list of folders that scans skip. Bring a folder back to have its files scanned into the library again.',
  },
  // Excluded folders
  'excluded.removeExclusion': {
    title: 'Remove Exclusion',
    body: 'Lets scans into this folder again. Its files come back with the next scan of the source folder that holds it.',
  },
  'excluded.notFound': {
    title: 'Not Found on Disk',
    body: 'This folder no longer exists where it was. You can drop it from the list; nothing else changes.',
  },
  'excluded.removeFromList': {
    title: 'Remove from List',
    body: 'Forgets this exclusion without scanning anything now. If the folder turns up again inside a source folder, the next scan reads it.',
  },
  'excluded.reveal': {
    title: 'Show in File Manager',
    body: 'Opens this folder in the file manager.',
  },
  'excluded.undoExclusion': {
    title: 'Undo',
    body: 'Puts the exclusion back as it was, so scans skip the folder again.',
  },
  'excluded.undoRemoveFromList': {
    title: 'Undo',
    body: 'Brings the forgotten exclusion back into the list with its old date.',
  },
} as const satisfies Record<string, HintEntry>;

export type HintId = keyof typeof hintCatalog;

/** The entry of an id, or undefined for an id the catalogue does not know. */
export function hintEntry(id: string | null | undefined): HintEntry | undefined {
  if (id == null || !Object.prototype.hasOwnProperty.call(hintCatalog, id)) return undefined;
  return hintCatalog[id as HintId];
}
