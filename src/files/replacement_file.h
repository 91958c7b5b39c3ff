// A file written beside its target and moved over it only when complete.
#ifndef KEPXFM_FILES_REPLACEMENT_FILE_H
#define KEPXFM_FILES_REPLACEMENT_FILE_H

#include <string>

namespace kep {

// Saving writes to a new file with a unique name in the target's folder, so
// that a save that fails part way leaves the caller's file as it was, and a
// save that succeeds replaces it in one step (a rename within one folder).
// The temporary file is removed when the owner goes, unless committed.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile() { discard(); }
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Creates the empty temporary file for `target`; false when none can be
    // made (the folder does not exist or cannot be written).
    bool create(const char *target);
    // The temporary file's name, to write to.
    const char *path() const { return path_.c_str(); }
    // Moves the temporary file over the target; false (and the temporary
    // file removed) when the move fails.
    bool commit();
    // Removes the temporary file, if there is one.
    void discard();

private:
    std::string target_, path_;
};

}  // namespace kep

#endif
