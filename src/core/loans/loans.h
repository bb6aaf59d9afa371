#pragma once

// Loans of disks (Loans_T, "loans.dat"): the operations that follow a disk
// when it is deleted or replaced by a new reading of itself.

#include <cstdint>

namespace tessary::catalogue {
class TDM;
}

namespace tessary::loans {

// Deletes every loan of the disk (the deletion log runs for each) and saves
// "loans.dat" when one was deleted. Returns the number deleted.
int Delete_Disk_Loans(catalogue::TDM& dm, std::int32_t disk_id);

// Gives every loan of `old_disk_id` to `new_disk_id`, used when a disk read
// again replaces its old entry under a new id; saves "loans.dat" when one
// changed. Returns the number moved.
int Move_Disk_Loans(catalogue::TDM& dm, std::int32_t old_disk_id, std::int32_t new_disk_id);

}  // namespace tessary::loans
