// Child processes, command lines and dynamic libraries.
//
// Process starts a program found along PATH with an argument vector: no shell
// is involved, so arguments stay arguments whatever they contain. The child
// inherits the environment and the standard streams; the parent's other file
// descriptors are closed in the child. A program that cannot be started ends
// its child at once with exit code 127, which Result() reports as 1.
//
// Failures are results only; nothing is logged.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_containers_array.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	class Process : public CNonCopyable
	{
	public:
		enum EResult : u32
		{
			Result_Success = 0,		// exited with code 0
			Result_Failure = 1,		// another exit code, or ended by a signal
			Result_NoProcess = 3,	// nothing was started
		};

		Process() {}
		// Frees the record; neither waits for nor stops the child.
		~Process();

		// False when a child was already started (even if it has ended) or it could not start.
		bool	Spawn(const CString &program, const TArray<CString> &arguments);
		void	Wait() { Wait(true); }
		// True when there is no child or it has ended; block false only checks.
		bool	Wait(bool block);
		bool	Poll() { return Wait(false); }
		// Sends the termination signal and waits for the end.
		void	Kill();
		u32		Result() const;
		// The raw wait status of an ended child, as waitpid gave it (exit code
		// 1 reads 256); -1 while nothing was started or the child runs.
		s32		WaitStatus() const;
		s32		ProcessID() const;

		// Splits on spaces and tabs outside quotes; "..." and '...' group and lose
		// their quotes; a backslash makes the next character ordinary (both stay).
		static bool		SplitCommandLine(const CString &commandLine, CString &outProgram, TArray<CString> &outArguments);
		// Wraps an argument holding a space in double quotes, unless it already
		// begins or ends with one.
		static CString	QuoteArgument(const CString &argument);
		static CString	BuildCommandLine(const CString &program, const TArray<CString> &arguments);

		// A named text of a command-line template ("$(InputPath)") and the
		// value that stands for it.
		struct SMacro
		{
			CStringView	m_Name;
			CStringView	m_Value;
		};
		// Splits the template once (SplitCommandLine), then replaces the macros
		// inside each token in one left-to-right pass: a value never splits,
		// joins or escapes its argument, and is never scanned again, so a path
		// holding spaces, quotes or a macro's text stays the one argument it
		// was. Names are matched exactly; a text matching no name stays. False
		// when the template splits into nothing, the program expands to
		// nothing, or memory runs out.
		static bool		ExpandCommandLine(const CString &commandLine, TMemoryView<const SMacro> macros,
										  CString &outProgram, TArray<CString> &outArguments);

	private:
		struct SRecord
		{
			s32		m_Pid;
			s32		m_Status;
			bool	m_Ended;
		};
		SRecord	*m_Record = nullptr;
	};

	class DynamicLibrary : public CNonCopyable
	{
	public:
		DynamicLibrary() {}
		~DynamicLibrary() {}	// does not unload: the owner decides when code may go

		// Lazy symbol binding; null on failure.
		void	*Open(const char *path);
		void	*Symbol(const char *name) const;
		// True when nothing was open; otherwise whether the unload succeeded.
		bool	Close();
		bool	IsOpen() const { return m_Handle != nullptr; }
		void	*Handle() const { return m_Handle; }

		// The library object without handle that stands for code built into the runtime.
		static DynamicLibrary	&Builtin();

	private:
		void	*m_Handle = nullptr;
	};

	namespace Kernel
	{
		struct SVersionRecord
		{
			u32		m_Major = 0;
			u32		m_Minor = 0;
			u32		m_Patch = 0;
			u32		m_Build = 0;
			u32		m_Reserved = 0;		// always 0

			SVersionRecord() = default;
			SVersionRecord(u32 major, u32 minor, u32 patch, u32 build, u32 reserved = 0)
			:	m_Major(major), m_Minor(minor), m_Patch(patch), m_Build(build), m_Reserved(reserved) {}
			bool	operator==(const SVersionRecord &) const = default;
		};

		// Unpacks a packed build-version word (major 29-31, minor 24-28, patch 18-23, build 0-17).
		SVersionRecord	UnpackVersion(u32 packed);
		// The runtime's own version.
		SVersionRecord	VersionRecord();
		SVersionRecord	NullVersionRecord();
	}
}
