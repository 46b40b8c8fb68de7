#include "chronovault/write_unit.h"

#include <exception>

#include "chronovault/VexoChronovault.h"
#include "helper/database.h"
#include "helper/log.h"
#include "helper/threading.h"
#include "helper/transaction.h"

namespace VexoChronovault {

namespace {

// A COMMIT that meets a busy database (an outside reader holding its lock)
// is tried this often within one call.
constexpr int commit_attempts = 3;
constexpr uint64_t commit_retry_pause_ms = 50;

} // namespace

bool commit_retrying(Transaction& transaction)
{
    for (int attempt = 0; attempt < commit_attempts; ++attempt) {
        if (attempt > 0) {
            VexoSrv::Algorithm::sleep_for(commit_retry_pause_ms);
        }
        if (transaction.commit().success()) {
            return true;
        }
    }
    return false;
}

WriteUnit::WriteUnit(Database& db, Mutex& write_mutex)
    : lock(write_mutex), db(db), exceptions_at_start(std::uncaught_exceptions())
{
    if (db.is_open() && !db.in_transaction()) {
        own = std::make_unique<Transaction>(db);
        if (!own->begin().success()) {
            // The statements then commit one by one, as without a unit.
            own.reset();
        }
    }
}

WriteUnit::~WriteUnit()
{
    if (!own) {
        return;
    }
    // Left by an exception: the Transaction's destructor rolls back.
    if (std::uncaught_exceptions() > exceptions_at_start) {
        return;
    }
    if (!commit_retrying(*own)) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_COMMIT_FAILED", default_domain) << db.error_message();
    }
}

} // namespace VexoChronovault
