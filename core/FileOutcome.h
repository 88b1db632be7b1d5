#pragma once

// Why a file routine did not do what was asked, in terms a caller can turn into a
// sentence for the user. The routines' own results (EncryptResult, DecryptResult,
// the numbers of DecryptToFile) keep their meanings; this travels beside them.
enum class FailureReason {
    None,                 // nothing went wrong
    NotFound,             // no file under that name
    NotRegularFile,       // a folder, FIFO, socket or device node: never opened for data
    Unreadable,           // exists but cannot be read (no permission, I/O error)
    ReadOnly,             // the file itself may not be written
    FolderNotWritable,    // the folder refuses the replacement file beside it
    DiskFull,             // the file system ran out of space (or the size limit)
    ChangedMeanwhile,     // another program changed the file while it was being replaced
    NameNotRepresentable, // the name is not valid text and cannot be opened by it
    AlreadyProtected,     // locking a file that is protected already
    NotProtected,         // unlocking or showing a file that is not protected
    KeyRefused,           // the key does not open the file
    TooLargeToShow,       // the image is larger than the viewer will decode
    Damaged,              // a protected file that is cut short or altered
    NewerVersion,         // a protected file of a format version this build does not know
    LinkRefused,          // a symbolic link to another user's file, not followed
    OutOfMemory,
    NoPlaceInMemory,      // no memory-backed place for a decrypted image to be shown
                          // from: it is not shown rather than written to disk
    SlowKeyCheckDeclined, // the file asks for an unusually slow key check, and the
                          // person chose not to wait for it
    Other,                // any other failure of the system
};

// What a lock or unlock of one file came to, beside the routine's result.
struct FileOutcome {
    FailureReason reason = FailureReason::None;
    // The file had more than one hard link: its other names still hold the plain image.
    bool otherNamesKeepPlain = false;
};
