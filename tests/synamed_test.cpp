/*
 * Creates and opens named events, mutexes and semaphores through the library, first directly, then
 * together with a helper process, then with a hook installed. Names contain the process id, so
 * test runs going on at the same time stay apart. Failures are read from the calling thread's
 * error record, which is mostly cleared just before the call under test. The hook writes to a log
 * that is local to a test, so the hook has to be removed before that log goes away.
 * SERVE_CREATE_SYNO decides whether creation goes to the hook; opening turns to it only after a
 * failed attempt.
 */
#include <string.h>

#include <aclapi.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

using testkit::prompt;

namespace {

// A name of this test process's own, with the library's prefix.
std::string object_name(const char *tag)
{
    // Tags must differ between objects that are alive together, because the rest of the name is
    // the same throughout the process.
    return std::string(T_GetSynobjectPrefix()) + "nuvsyn." + std::to_string(GetCurrentProcessId()) + "." + tag;
}

// The library takes names as char *, so this hands out the string's own buffer. The string has to
// outlive the call.
char *text(std::string &s) { return &s[0]; }

// Code and prompt of the calling thread's error record.
::testing::AssertionResult recorded(unsigned long code, const std::string &name)
{
    // The code must match exactly, while the name may stand anywhere in the prompt. A mismatch
    // prints what was really recorded.
    if (T_GetLastError() != code) return ::testing::AssertionFailure() << "code " << T_GetLastError() << " prompt " << prompt();
    if (prompt().find(name) == std::string::npos) return ::testing::AssertionFailure() << "prompt " << prompt();
    return ::testing::AssertionSuccess();
}

TEST(SynobjectPrefix, GlobalOnCurrentSystemsAndOneText)
{
    const char *first = T_GetSynobjectPrefix();
    EXPECT_STREQ(first, "Global\\");
    // Compares addresses, not characters: repeated calls must return the same pointer.
    EXPECT_EQ(T_GetSynobjectPrefix(), first);
}

// ---- without a hook -------------------------------------------------------------

TEST(NamedObjects, ExistingNamesAreSharedUnlessANewObjectIsDemanded)
{
    struct Case {
        const char *tag;
        // Brings the three creators to one signature. A renew of 1 demands a new object, 0 accepts
        // an existing one.
        HANDLE (*create)(char *name, int renew);
    } cases[] = {
        {"event", [](char *n, int renew) { return T_CreateEvent(n, 1, 0, renew); }},
        {"mutex", [](char *n, int renew) { return T_CreateMutex(n, renew); }},
        {"semaphore", [](char *n, int renew) { return T_CreateSemaphore(n, 0, 4, renew); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        std::string name = object_name(c.tag);
        HANDLE first = c.create(text(name), 1);
        ASSERT_NE(first, nullptr) << prompt();
        HANDLE second = c.create(text(name), 0);
        ASSERT_NE(second, nullptr) << prompt();
        // The system's last error survives the library call, so a caller can tell a shared object
        // from a fresh one.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        T_ClearError();
        // The two open handles keep the name in use, so demanding a new object fails. This call
        // must not leave a handle behind either, or the name would still be taken further down.
        EXPECT_EQ(c.create(text(name), 1), nullptr);
        EXPECT_TRUE(recorded(17442, name));
        CloseHandle(second);
        CloseHandle(first);
        // once the last handle is gone the name is free again
        HANDLE again = c.create(text(name), 1);
        EXPECT_NE(again, nullptr) << prompt();
        CloseHandle(again);
    }
}

TEST(NamedObjects, TheNumbersReachTheObjects)
{
    std::string e = object_name("e"), m = object_name("m"), s = object_name("s");
    // The first number asks for manual reset, the second for an event that starts out set.
    HANDLE manual = T_CreateEvent(text(e), 1, 1, 0);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0); // manual: stays set
    std::string a = object_name("auto");
    HANDLE automatic = T_CreateEvent(text(a), 0, 1, 0);
    // The successful wait resets an automatic event, so the next one times out.
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Starts at 2 with a maximum of 3, so two waits succeed and the third times out.
    HANDLE semaphore = T_CreateSemaphore(text(s), 2, 3, 0);
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // The count is 0 here, so adding 3 just reaches the maximum. One more is refused.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 3, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr)); // the maximum is 3

    // the mutex is not owned by its creator: another thread takes it at once
    HANDLE mutex = T_CreateMutex(text(m), 0);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(testkit::on_thread([mutex] {
                  // Has to run on another thread, because a mutex lets its owner in again and a
                  // wait here would succeed even if the creator owned it. The same thread must
                  // also release it.
                  DWORD r = WaitForSingleObject(mutex, 0);
                  ReleaseMutex(mutex);
                  return static_cast<unsigned long>(r);
              }),
              static_cast<unsigned long>(WAIT_OBJECT_0));
    for (HANDLE h : {manual, automatic, semaphore, mutex}) CloseHandle(h);
}

TEST(NamedObjects, Failures)
{
    std::string name = object_name("taken");
    // Stays open to the end of the test, as the later checks rely on this name belonging to an
    // event.
    HANDLE event = T_CreateEvent(text(name), 0, 0, 0);
    ASSERT_NE(event, nullptr);

    // a name that an object of another kind uses
    T_ClearError();
    // Events, mutexes and semaphores share one set of names, so the event blocks the mutex. The
    // code is the same with renew 0 here and renew 1 below.
    EXPECT_EQ(T_CreateMutex(text(name), 0), nullptr);
    EXPECT_TRUE(recorded(17442, name));
    T_ClearError();
    EXPECT_EQ(T_CreateSemaphore(text(name), 0, 1, 1), nullptr);
    EXPECT_TRUE(recorded(17442, name));

    // other creation failures carry the system's error
    std::string bad = object_name("counts");
    T_ClearError();
    // An initial count of 5 above the maximum of 2 is refused by the system, and its own error
    // code is passed on rather than 17442.
    EXPECT_EQ(T_CreateSemaphore(text(bad), 5, 2, 0), nullptr);
    EXPECT_TRUE(recorded(ERROR_INVALID_PARAMETER, bad));
    EXPECT_NE(prompt().find("@synamed"), std::string::npos) << prompt();

    // opening: missing names and names of another kind
    std::string missing = object_name("missing");
    T_ClearError();
    EXPECT_EQ(T_OpenSemaphore(text(missing), SYNCHRONIZE), nullptr);
    EXPECT_TRUE(recorded(ERROR_FILE_NOT_FOUND, missing));
    T_ClearError();
    EXPECT_EQ(T_OpenMutex(text(name), SYNCHRONIZE), nullptr);
    // Opening reports the system's code for a name of the wrong kind, unlike creation, which gave
    // 17442 for the same clash.
    EXPECT_TRUE(recorded(ERROR_INVALID_HANDLE, name));

    HANDLE opened = T_OpenEvent(text(name), EVENT_MODIFY_STATE | SYNCHRONIZE);
    ASSERT_NE(opened, nullptr);
    // Starts with the inherit bit set, so the check below passes only if the system really fills
    // the value in.
    DWORD flags = 1;
    EXPECT_TRUE(GetHandleInformation(opened, &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    // Set through the opened handle and seen through the creator's, which proves that both refer
    // to one object.
    EXPECT_TRUE(SetEvent(opened));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(opened);
    CloseHandle(event);
}

// The objects are the creating user's, not everybody's.
TEST(NamedObjects, AccessBelongsToTheUser)
{
    std::string name = object_name("acl");
    HANDLE event = T_CreateEvent(text(name), 0, 0, 0);
    ASSERT_NE(event, nullptr);
    // Will point into the descriptor, so only sd is freed, and not before the last use of the
    // list.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetSecurityInfo(event, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr) << "a null access list lets everybody in";

    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE buffer[256];
    DWORD got;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &got));
    CloseHandle(token);
    // Points into buffer, which therefore has to stay in place while the entries are compared.
    PSID user = reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid;
    BYTE world[SECURITY_MAX_SID_SIZE];
    DWORD world_size = sizeof world;
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, world, &world_size));

    bool user_has_all = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE *ace;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void **>(&ace)));
        // The identifier is stored inside the entry starting at this member, so the member's
        // address serves as the pointer to it.
        PSID sid = &ace->SidStart;
        // Checked for whatever type the entry has, whereas the test for full rights below counts
        // only allowing entries.
        EXPECT_FALSE(EqualSid(sid, world)) << "entry " << i << " is for everybody";
        // all rights, written generically or as the event's own
        if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(sid, user) &&
            ((ace->Mask & GENERIC_ALL) || (ace->Mask & EVENT_ALL_ACCESS) == EVENT_ALL_ACCESS))
            user_has_all = true;
    }
    EXPECT_TRUE(user_has_all);
    LocalFree(sd);
    CloseHandle(event);
}

TEST(NamedObjects, AnotherProcessMeetsOnThem)
{
    const std::string base = object_name("meet");
    // The helper is given only the base name, so these endings have to agree with the ones it adds
    // itself.
    std::string e = base + ".E", m = base + ".M", s = base + ".S", g = base + ".GO";
    // Renew is 1 for all four, so an object left under the same name would be noticed instead of
    // shared.
    HANDLE event = T_CreateEvent(text(e), 1, 0, 1);
    HANDLE mutex = T_CreateMutex(text(m), 1);
    HANDLE semaphore = T_CreateSemaphore(text(s), 0, 10, 1);
    HANDLE go = T_CreateEvent(text(g), 1, 0, 1);
    ASSERT_TRUE(event && mutex && semaphore && go) << prompt();

    std::string output;
    // Runs on its own thread so that this one can wait for the peer's signals in the meantime. The
    // output is read only after the join.
    testkit::Thread peer([&] { return static_cast<unsigned long>(testkit::run_helper("synpeer", "meet " + base, &output)); });
    ASSERT_EQ(WaitForSingleObject(event, 20000), WAIT_OBJECT_0);
    // the peer holds the mutex and has added 2 to the semaphore
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Two waits take what the peer added, and the third shows that it added no more.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(go);
    // An owner that ended without releasing would give WAIT_ABANDONED, so this result demands a
    // proper release after the go signal.
    EXPECT_EQ(WaitForSingleObject(mutex, 20000), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    EXPECT_EQ(peer.join(), 0ul) << output;
    for (HANDLE h : {event, mutex, semaphore, go}) CloseHandle(h);
}

// ---- the hook -------------------------------------------------------------------

struct HookCall {
    // Copies, so the log stays valid after the hook's arguments are gone.
    std::string operation, name;
    // The numbers as the hook got them: initial and maximum count for a semaphore, access rights
    // and 0 for an open.
    long first, second;
};

// Serves as the hook's context, so it has to live as long as the hook is installed.
struct HookLog {
    std::vector<HookCall> calls;
    bool create_on_open = false; // make the object itself and answer null
    // Keeps the object made during an open alive; the test closes it.
    HANDLE made = nullptr;
};

// Makes what it is asked for as an unnamed object, as a service would for a
// caller with fewer rights.
HANDLE NUVCALL serving_hook(void *context, char *operation, char *name, long first, long second)
{
    HookLog *log = static_cast<HookLog *>(context);
    // A null name is stored as empty text, since a std::string must not be built from null.
    log->calls.push_back({operation, name ? name : "", first, second});
    std::string op = operation;
    if (op.compare(0, 4, "Open") == 0) {
        // Works once: the flag is cleared right after use, so a further open would not make
        // another event. Unlike the objects below, this one carries the name, so that a second
        // attempt can find it.
        if (log->create_on_open) log->made = CreateEventA(nullptr, 1, 0, name), log->create_on_open = false;
        return nullptr;
    }
    // Searches for the kind anywhere in the operation, so "CreateSemaphore" and "RenewSemaphore"
    // both arrive here.
    if (op.find("Semaphore") != std::string::npos) return CreateSemaphoreA(nullptr, first, second, nullptr);
    if (op.find("Mutex") != std::string::npos) return CreateMutexA(nullptr, FALSE, nullptr);
    return CreateEventA(nullptr, first, second, nullptr);
}

// Answers null and logs nothing, so if it ever replaced the first hook, the semaphore creation in
// the next test would fail.
HANDLE NUVCALL other_hook(void *, char *, char *, long, long) { return nullptr; }

TEST(SynobjectHook, CreationGoesThroughItOnlyWhenTheEnvironmentSaysTrue)
{
    struct Case {
        // Upper or lower case does not matter, but the whole text does: "TRUE " with its trailing
        // blank leaves the hook out.
        const char *setting; // null: unset
        bool through_hook;
    } cases[] = {{nullptr, false}, {"yes", false}, {"TRUE", true}, {"true", true}, {"TRUE ", false}};
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        // A null value deletes the variable.
        SetEnvironmentVariableA("SERVE_CREATE_SYNO", c.setting);
        HookLog log;
        T_SetSynobjectHook(serving_hook, &log);
        T_SetSynobjectHook(other_hook, nullptr); // ignored while one is installed

        // A new number each round keeps the rounds from meeting on one name.
        std::string name = object_name("hooked") + std::to_string(round++);
        HANDLE semaphore = T_CreateSemaphore(text(name), 1, 7, 0);
        ASSERT_NE(semaphore, nullptr);
        // Demands a new object while the first is still open. Direct creation has to fail on the
        // name, but the hook makes unnamed objects and can answer both calls.
        HANDLE renewed = T_CreateSemaphore(text(name), 2, 8, 1);
        if (c.through_hook) {
            ASSERT_EQ(log.calls.size(), 2u);
            EXPECT_EQ(log.calls[0].operation, "CreateSemaphore");
            EXPECT_EQ(log.calls[0].name, name);
            EXPECT_EQ(log.calls[0].first, 1);
            EXPECT_EQ(log.calls[0].second, 7);
            // The renew flag reaches the hook only as another operation name, with the counts
            // passed along unchanged.
            EXPECT_EQ(log.calls[1].operation, "RenewSemaphore");
            EXPECT_EQ(log.calls[1].first, 2);
            EXPECT_EQ(log.calls[1].second, 8);
            EXPECT_NE(renewed, nullptr); // the hook's answer, unchanged
            // the hook's objects are its own: nothing of that name was made here
            EXPECT_EQ(OpenSemaphoreA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
        } else {
            EXPECT_TRUE(log.calls.empty());
            EXPECT_EQ(renewed, nullptr);
            EXPECT_EQ(T_GetLastError(), 17442ul);
        }
        if (renewed) CloseHandle(renewed);
        CloseHandle(semaphore);

        // Needed before the log of this round ends, and also because the next round's hook would
        // be ignored while this one is installed.
        T_SetSynobjectHook(nullptr, nullptr);
        log.calls.clear();
        std::string after = name + ".after";
        HANDLE plain = T_CreateEvent(text(after), 0, 0, 0);
        EXPECT_NE(plain, nullptr);
        EXPECT_TRUE(log.calls.empty()) << "a removed hook is still called";
        CloseHandle(plain);
    }
}

TEST(SynobjectHook, OpeningAsksItWhenTheObjectIsMissingOrRefused)
{
    // Unset on purpose: opening asks the hook even when creation would bypass it.
    SetEnvironmentVariableA("SERVE_CREATE_SYNO", nullptr);
    HookLog log;
    T_SetSynobjectHook(serving_hook, &log);

    // missing: the hook answers null, the second attempt fails as well
    std::string missing = object_name("nowhere");
    T_ClearError();
    EXPECT_EQ(T_OpenEvent(text(missing), EVENT_MODIFY_STATE), nullptr);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].operation, "OpenEvent");
    EXPECT_EQ(log.calls[0].name, missing);
    // For an open, the requested access takes the place of the first number.
    EXPECT_EQ(log.calls[0].first, static_cast<long>(EVENT_MODIFY_STATE));
    EXPECT_EQ(log.calls[0].second, 0);
    EXPECT_TRUE(recorded(ERROR_FILE_NOT_FOUND, missing));

    // the hook makes the object but answers null: the second attempt finds it
    log.calls.clear();
    log.create_on_open = true;
    std::string made = object_name("made");
    HANDLE found = T_OpenEvent(text(made), SYNCHRONIZE);
    EXPECT_NE(found, nullptr);
    // One question per open: after the hook has answered, the name is tried again without asking a
    // second time.
    EXPECT_EQ(log.calls.size(), 1u);
    if (found) CloseHandle(found);
    // Closed only now, because the hook's handle kept the object in existence for the second
    // attempt.
    CloseHandle(log.made);

    // a name of another kind is not the hook's business
    log.calls.clear();
    std::string event_name = object_name("kind");
    HANDLE event = T_CreateEvent(text(event_name), 0, 0, 0);
    T_ClearError();
    EXPECT_EQ(T_OpenSemaphore(text(event_name), SYNCHRONIZE), nullptr);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(recorded(ERROR_INVALID_HANDLE, event_name));

    // refused: an object whose access list lets nobody modify it
    SECURITY_DESCRIPTOR sd;
    // An access list without entries grants nobody anything, while a missing list would let
    // everybody in. The bare structure is large enough, as no entry is added.
    ACL empty;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, &empty, FALSE));
    SECURITY_ATTRIBUTES sa = {sizeof sa, &sd, FALSE};
    std::string locked = object_name("locked");
    HANDLE closed = CreateEventA(&sa, 1, 0, locked.c_str());
    ASSERT_NE(closed, nullptr);
    // First confirms that the system itself refuses, since otherwise the library's call would not
    // reach the case under test.
    if (OpenEventA(EVENT_MODIFY_STATE, FALSE, locked.c_str()) == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
        log.calls.clear();
        EXPECT_EQ(T_OpenEvent(text(locked), EVENT_MODIFY_STATE), nullptr);
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_EQ(log.calls[0].operation, "OpenEvent");
    } else {
        ADD_FAILURE() << "the system let an empty access list open the event";
    }
    CloseHandle(closed);
    CloseHandle(event);
    T_SetSynobjectHook(nullptr, nullptr);

    // without a hook nobody is asked
    log.calls.clear();
    // The missing name would have reached the hook before, so an empty log shows that the removal
    // took effect.
    EXPECT_EQ(T_OpenEvent(text(missing), SYNCHRONIZE), nullptr);
    EXPECT_TRUE(log.calls.empty());
}

} // namespace
