/*
 * Maps each listed FailureReason to its enumerator's spelling in a switch, and hands Qt Test a
 * heap copy to print when a comparison fails.
 */
#pragma once

// Lets QCOMPARE print a FailureReason by its name.

#include "FileOutcome.h"

#include <QByteArray>
#include <QtGlobal>

// Qt Test frees the returned string with delete[], so it must come from qstrdup and never be a
// literal.
inline char *toString(FailureReason reason)
{
    const char *name = nullptr;
    // Without a default case, the compiler can warn about an enumerator that is added to
    // FailureReason but not listed here.
    switch (reason) {
    case FailureReason::None: name = "None"; break;
    case FailureReason::NotFound: name = "NotFound"; break;
    case FailureReason::NotRegularFile: name = "NotRegularFile"; break;
    case FailureReason::Unreadable: name = "Unreadable"; break;
    case FailureReason::ReadOnly: name = "ReadOnly"; break;
    case FailureReason::FolderNotWritable: name = "FolderNotWritable"; break;
    case FailureReason::DiskFull: name = "DiskFull"; break;
    case FailureReason::ChangedMeanwhile: name = "ChangedMeanwhile"; break;
    case FailureReason::NameNotRepresentable: name = "NameNotRepresentable"; break;
    case FailureReason::AlreadyProtected: name = "AlreadyProtected"; break;
    case FailureReason::NotProtected: name = "NotProtected"; break;
    case FailureReason::KeyRefused: name = "KeyRefused"; break;
    case FailureReason::TooLargeToShow: name = "TooLargeToShow"; break;
    case FailureReason::Damaged: name = "Damaged"; break;
    case FailureReason::NewerVersion: name = "NewerVersion"; break;
    case FailureReason::LinkRefused: name = "LinkRefused"; break;
    case FailureReason::OutOfMemory: name = "OutOfMemory"; break;
    case FailureReason::NoPlaceInMemory: name = "NoPlaceInMemory"; break;
    case FailureReason::Other: name = "Other"; break;
    }
    // A value that no case matches, such as FailureReason(99), leaves name null and prints as
    // "99".
    return qstrdup(name ? name : QByteArray::number(int(reason)).constData());
}
