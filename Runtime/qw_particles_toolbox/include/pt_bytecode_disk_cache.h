// The disk bytecode cache: compiles the source text of a back-end stage into
// an object file through an external command line or a compile delegate, and
// keeps the object in a private folder keyed by the SHA-1 of the command and
// the source, so that a later compile of the same source reuses it without
// starting any process.
//
// The folder is "Flarewisp-BytecodeCaches-<euid>" in the temporary directory
// (the first set of TMPDIR, TMP, TEMP, TEMPDIR, else "/tmp"; a variable set
// but empty gives no folder). It is created mode 0700 and used only when lstat
// shows a real directory of the effective user without group or other bits:
// a folder others can write lets them plant the objects that become programs.
//
// One compile, for the key text KEY (five little-endian digest words, "%08X"
// each) and the stem "<base>.KEY.bake.<target>" inside the folder:
//   "<stem>.source"      the source text handed to the compiler
//   "<stem>.obj"         the object file the compiler writes
//   "<stem>.obj.lock"    held with flock(LOCK_EX) while the compile runs
//   "<stem>.obj.stdout"  the compiler's output text, kept with the object
//   "<stem>.obj.check"   verification record of a kept object
// Every file is created without following links, mode 0600. A cached object
// is used only when it and its record are regular files of the user, the
// record names the same key, size and SHA-1 of the bytes read, and the object
// is at most 256 MiB; otherwise both are deleted, "Discarding invalid cached
// result" is reported and the stage is compiled again.
//
// The command line is split into program and arguments first and the path
// macros are replaced inside each token, so a path holding spaces or quotes
// stays one argument; no shell is involved. Macros: $(InputPath),
// $(InputDir), $(InputExt), $(FileName), $(TargetPath), $(TargetDir),
// $(TargetExt), $(SelfDir) (as $(InputDir)), $(BakeTarget) and $(BakeKey)
// (the first key word printed signed).
//
// The compile runs on worker threads, several stages at once; each call works
// on its own files. Two compiles of one key, in one process or several, meet
// at the lock file; a holder that dies releases it with its descriptor. A
// lock path holding anything but a regular file of the user (a planted link
// or folder, which no holder will ever release) is refused at once with a
// warning naming it, and that compile runs without the cache: on files of its
// own ("KEY.t<thread id>"), nothing read from or kept for the key.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_checksum.h"
#include "kr_containers_array.h"
#include "ps_compile_cache_build_args.h"

namespace Flarewisp
{
	class IFileSystem;
	class CMessageStream;

	// Compiles the source file into the object file; true when the object
	// file has been written.
	struct SBytecodeCompileDelegate
	{
		typedef bool	(*FCompile)(void *object, const CString &sourcePath, const CString &objectPath, u32 keyNumber, CString &outText, CMessageStream &messages);
		void		*m_Object = nullptr;
		FCompile	m_Function = nullptr;

		bool	Empty() const { return m_Function == nullptr; }
	};

	// Adds the bytes that stand for the compile command to the key, in place
	// of the command-line template.
	struct SBytecodeKeyDelegate
	{
		typedef void	(*FAddToKey)(void *object, CSHA1 &sha1);
		void		*m_Object = nullptr;
		FAddToKey	m_Function = nullptr;

		bool	Empty() const { return m_Function == nullptr; }
	};

	// One back-end target's cache description, filled before the compile
	// starts and only read during it.
	struct SBytecodeCacheTarget
	{
		CString						m_CacheFolder;		// empty without command line and delegate
		CString						m_BaseName;			// root file name without extension
		CString						m_TargetName;		// "CPU", ...
		CString						m_CommandLine;		// template with path macros, may be empty
		SBytecodeCompileDelegate	m_CompileDelegate;
		SBytecodeKeyDelegate		m_KeyDelegate;
		// Not held. The cache's own files go straight to the system calls,
		// which can refuse links and set modes; the working-folder fallback
		// is found through it.
		IFileSystem					*m_FileSystem = nullptr;
		u32							m_TimeoutMs = 0;			// 0: none
		bool						m_KeepResults = false;		// object and output stay for later compiles
		bool						m_KeepSource = false;
		// The folder is the private cache folder and must pass its check before
		// each lock; off for the working-folder fallback, where nothing is kept.
		bool						m_PrivateFolder = false;

		void	ReleaseTexts();
	};

	namespace BytecodeDiskCache
	{
		static constexpr u64	kMaxObjectSize = 256ull << 20;
		static constexpr u32	kDefaultLockBudgetMs = 5000;
		static constexpr u32	kSourceWriteTries = 10;
		static constexpr char	kFolderPrefix[] = "Flarewisp-BytecodeCaches-";

		struct SKey
		{
			SDigest160	m_Digest;
			char		m_Text[41];		// 40 hexadecimal digits
			u32			m_Number;		// the first little-endian digest word
		};

		struct SFileNames
		{
			CString	m_Source;
			CString	m_Object;
			CString	m_Lock;
			CString	m_Output;
			CString	m_Check;
		};

		// The key of a compile: the key delegate's bytes (else the command-line
		// template, not its expansion), then the source.
		void	MakeKey(const SBytecodeCacheTarget &target, const CString &source, SKey &outKey);
		void	MakeKeyFromDigest(const SDigest160 &digest, SKey &outKey);
		// A non-empty tag joins the key text ("KEY.tag"): the files of a compile
		// that could not take the key's lock.
		bool	MakeFileNames(const SBytecodeCacheTarget &target, const SKey &key, SFileNames &outNames, const CString &tag = CString());

		// Splits the template, then replaces the macros inside each token.
		// False when it splits into nothing or the program expands to nothing.
		bool	ExpandCommandLine(const CString &commandLine, const CString &sourcePath, const CString &objectPath,
								  const CString &targetName, u32 keyNumber,
								  CString &outProgram, TArray<CString> &outArguments);

		// The compile of one source text: empty outputs and false on failure,
		// with the reasons in messages (0 info, 1 warning, 2 error). An empty
		// source fails without message; a target with neither command line nor
		// compile delegate succeeds at once without touching the disk.
		bool	Compile(const SBytecodeCacheTarget &target, const CString &source,
						TArray<u8> &outBytes, CString &outText, CMessageStream &messages);

		// The driver's compile callback, with the cache target as its object
		// (the driver's target and stage are not read).
		bool	CompileCallback(void *cacheTarget, const SBackendTarget &target, const SBackendCompileStageDesc &stage,
								const CString &source, TArray<u8> &outBytes, CString &outText, CMessageStream &messages);

		// The temporary directory (see above), purified; empty when none is set
		// usable. A non-empty sub-folder is joined and created mode 0700, and
		// must then pass the private-folder check, else the result is empty.
		CString	TempDirectory(const char *subFolder);
		// The private folder of this user, created when missing; empty when
		// there is none.
		CString	CacheDirectory();
		// lstat: a directory (not a link) of the effective user, no group or
		// other permission bits.
		bool	IsPrivateFolder(const CString &path);
	}

	// The set-up of a compile's cache targets: the folder found once, then one
	// filled SBytecodeCacheTarget per back-end target.
	class CBytecodeDiskCache
	{
	public:
		static constexpr const char	*kNoFolderWarning =
			"Could not get valid temporary bytecode cache directory, will not be able to keep simulation caches, effect editor might become slow.";

		// Without a usable private folder the file system's working folder is
		// taken instead, nothing is kept and the warning is logged under the
		// toolbox's log class. False for a non-empty root path without file
		// system.
		bool	Setup(const CString &rootPath, IFileSystem *fileSystem);
		void	Clear();

		// False without file system or root path. Keep results needs the
		// private folder too.
		bool	FillTarget(SBytecodeCacheTarget &outTarget, const CString &targetName, const CString &commandLine,
						   const SBytecodeCompileDelegate &compileDelegate, const SBytecodeKeyDelegate &keyDelegate,
						   bool keepResults, bool keepSource) const;

		const CString	&RootPath() const { return m_RootPath; }
		const CString	&Folder() const { return m_Folder; }
		bool			FolderValid() const { return m_FolderValid; }
		IFileSystem		*FileSystem() const { return m_FileSystem; }
		u32				TimeoutMs() const { return m_TimeoutMs; }
		void			SetTimeoutMs(u32 timeoutMs) { m_TimeoutMs = timeoutMs; }

	private:
		CString			m_RootPath;
		CString			m_Folder;
		IFileSystem		*m_FileSystem = nullptr;	// not held
		u32				m_TimeoutMs = 0;
		bool			m_FolderValid = false;
	};
}
