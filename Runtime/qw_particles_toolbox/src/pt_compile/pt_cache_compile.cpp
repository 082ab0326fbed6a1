// The compile of one stage through the cache: lock the key, reuse a verified
// object or compile into the folder, read the object, clean up.
#include "pt_bytecode_disk_cache.h"
#include "pt_cache_files.h"

#include "kr_message_stream.h"
#include "kr_process.h"
#include "kr_profiler_scope.h"
#include "kr_threads.h"

namespace Flarewisp
{
	namespace BytecodeDiskCache
	{
		namespace
		{
			using namespace Files;

			// Taken, refused at once (nobody will ever release what is planted
			// at the path), or failed when the budget ran out.
			ELockResult	TakeLock(const SBytecodeCacheTarget &target, const SFileNames &names, CLock &lock, CMessageStream &messages)
			{
				const u32	budget = target.m_TimeoutMs != 0 ? target.m_TimeoutMs : kDefaultLockBudgetMs;
				const u32	step = target.m_TimeoutMs >= 1 && target.m_TimeoutMs <= 10 ? target.m_TimeoutMs : 10;
				u32			remaining = budget;
				u32			tries = 0;
				for (;;)
				{
					// The folder is checked on every try: it may have been removed
					// or replaced since the set-up.
					if (EnsureFolder(target.m_CacheFolder, target.m_PrivateFolder))
					{
						const ELockResult	r = lock.TryAcquire(names.m_Lock);
						if (r == Lock_Taken)
							return Lock_Taken;
						if (r == Lock_Refused)
						{
							messages.Warning("Lock file is not a regular file of the user, compiling without the cache: \"%s\"", names.m_Lock.Str());
							return Lock_Refused;
						}
					}
					CCurrentThread::SleepMs(step);
					++tries;
					remaining -= step < remaining ? step : remaining;
					if (remaining == 0)
					{
						messages.Error("Failed writing lock file: \"%s\" (retried %d times over %dms)", names.m_Lock.Str(), s32(tries), s32(budget));
						return Lock_Busy;
					}
				}
			}

			void	DeleteResult(const SFileNames &names)
			{
				Delete(names.m_Object);
				Delete(names.m_Check);
				Delete(names.m_Output);
			}

			enum ECachedResult : u32
			{
				Cached_Hit,
				Cached_Invalid,
				Cached_OutputUnreadable,
			};

			// A kept object counts only with its record: anything else at that
			// path (planted, truncated, half written by a crashed compiler) is
			// never handed out as a program.
			ECachedResult	LoadCached(const SFileNames &names, const SKey &key, TArray<u8> &outBytes, CString &outText)
			{
				// The record first: its size bounds the object's read, so nothing
				// is allocated for an object that does not match it.
				TArray<u8>	record;
				u64			size = 0;
				if (Read(names.m_Check, kCheckRecordSize, record) != Read_Ok ||
					!RecordedObjectSize(record, key.m_Digest, size) ||
					Read(names.m_Object, size, outBytes) != Read_Ok ||
					!CheckRecordMatches(record, key.m_Digest, outBytes))
				{
					outBytes.Clear();
					return Cached_Invalid;
				}
				TArray<u8>			output;
				const EReadResult	r = Read(names.m_Output, kMaxObjectSize, output);
				if (r == Read_Ok)
					outText = CString::FromBuffer(reinterpret_cast<const char*>(output.Data()), output.Count());
				else if (r == Read_Refused)
					return Cached_Invalid;
				else if (r != Read_Missing && r != Read_Empty)
					return Cached_OutputUnreadable;
				return Cached_Hit;
			}

			bool	WriteSource(const SBytecodeCacheTarget &target, const SFileNames &names, const CString &source)
			{
				for (u32 attempt = 0; attempt < kSourceWriteTries; ++attempt)
				{
					if (EnsureFolder(target.m_CacheFolder, target.m_PrivateFolder) &&
						WriteNew(names.m_Source, source.Data(), source.Length()))
						return true;
					CCurrentThread::SleepMs(10);
				}
				return false;
			}

			bool	RunCommandLine(const SBytecodeCacheTarget &target, const SFileNames &names, const SKey &key, CMessageStream &messages)
			{
				CString			program;
				TArray<CString>	arguments;
				if (!ExpandCommandLine(target.m_CommandLine, names.m_Source, names.m_Object, target.m_TargetName, key.m_Number, program, arguments))
				{
					messages.Warning("Empty commandline, cannot compile");
					return false;
				}
				const CString	shown = Process::BuildCommandLine(program, arguments);
				Process			child;
				if (!child.Spawn(program, arguments))
				{
					messages.Error("Command-line failed: \"%s\"", shown.Str());
					return false;
				}
				if (target.m_TimeoutMs == 0)
					child.Wait();
				else
				{
					// No timed wait in the process service: poll in steps of at
					// most 10 ms until the time is used up.
					u32	left = target.m_TimeoutMs;
					while (!child.Poll() && left != 0)
					{
						const u32	step = left < 10 ? left : 10;
						CCurrentThread::SleepMs(step);
						left -= step;
					}
					if (!child.Poll())
					{
						messages.Error("Command-line timed-out (%d ms): \"%s\"", s32(target.m_TimeoutMs), shown.Str());
						child.Kill();
						return false;
					}
				}
				if (child.Result() != Process::Result_Success)
				{
					messages.Error("Command-line failed: \"%s\"", shown.Str());
					return false;
				}
				return true;
			}

			bool	ReadObject(const SFileNames &names, TArray<u8> &outBytes, CMessageStream &messages)
			{
				switch (Read(names.m_Object, kMaxObjectSize, outBytes))
				{
				case Read_Ok:
					return true;
				case Read_Missing:
				case Read_Refused:
					messages.Error("Failed opening compiled file: \"%s\"", names.m_Object.Str());
					return false;
				case Read_Empty:
					messages.Error("Compiled file is empty: \"%s\"", names.m_Object.Str());
					return false;
				default:
					messages.Error("Failed reading compiled file: \"%s\"", names.m_Object.Str());
					return false;
				}
			}
		}

		bool	Compile(const SBytecodeCacheTarget &target, const CString &source,
						TArray<u8> &outBytes, CString &outText, CMessageStream &messages)
		{
			QW_PROFILE_SCOPE("Compile");
			outText = CString();
			outBytes.Clear();
			if (source.Empty())
				return false;
			if (target.m_CommandLine.Empty() && target.m_CompileDelegate.Empty())
				return true;

			SKey		key;
			SFileNames	names;
			MakeKey(target, source, key);
			if (!MakeFileNames(target, key, names))
			{
				messages.Error("Failed writing temp file: \"%s\" (retried %d times)", target.m_CacheFolder.Str(), 0);
				return false;
			}
			CLock				lock;
			const ELockResult	locked = TakeLock(target, names, lock, messages);
			if (locked == Lock_Busy)
				return false;
			// Without the key's lock, the key's files are not this compile's to
			// read or keep: it works on files of its own and leaves nothing.
			const bool	cached = locked == Lock_Taken;
			if (!cached && !MakeFileNames(target, key, names, UnsharedTag()))
			{
				messages.Error("Failed writing temp file: \"%s\" (retried %d times)", target.m_CacheFolder.Str(), 0);
				return false;
			}
			const bool	keepResults = cached && target.m_KeepResults;
			const bool	keepSource = cached && target.m_KeepSource;

			bool	result = false;
			bool	compile = true;
			if (cached && EntryExists(names.m_Object))
			{
				switch (LoadCached(names, key, outBytes, outText))
				{
				case Cached_Hit:
					messages.Message("Skipping compile using cached result: \"%s\"", names.m_Object.Str());
					result = true;
					compile = false;
					break;
				case Cached_OutputUnreadable:
					messages.Error("Failed reading compiled file: \"%s\"", names.m_Output.Str());
					compile = false;
					break;
				case Cached_Invalid:
					messages.Warning("Discarding invalid cached result: \"%s\"", names.m_Object.Str());
					DeleteResult(names);
					break;
				}
			}

			if (compile)
			{
				if (!WriteSource(target, names, source))
				{
					lock.Release();
					messages.Error("Failed writing temp file: \"%s\" (retried %d times)", names.m_Source.Str(), s32(kSourceWriteTries));
					return false;
				}
				// Nothing left by an earlier run may pass for this compile's object.
				DeleteResult(names);
				bool	compiled;
				if (!target.m_CompileDelegate.Empty())
					compiled = target.m_CompileDelegate.m_Function(target.m_CompileDelegate.m_Object, names.m_Source, names.m_Object,
																   key.m_Number, outText, messages);
				else
					compiled = RunCommandLine(target, names, key, messages);
				if (keepResults && !outText.Empty())
					WriteNew(names.m_Output, outText.Data(), outText.Length());
				if (compiled)
				{
					messages.Message("Compiled to cache: \"%s\"", names.m_Object.Str());
					result = ReadObject(names, outBytes, messages);
					if (result && keepResults && !WriteCheckRecord(names.m_Check, key.m_Digest, outBytes))
						Delete(names.m_Check);		// the next compile rebuilds
				}
			}

			// Under the lock still: a waiting compile of this key must not meet
			// an object that is about to go.
			if (!keepSource)
				Delete(names.m_Source);
			if (!keepResults || !result)
				DeleteResult(names);
			lock.Release();
			if (!result)
				outBytes.Clear();
			return result;
		}

		bool	CompileCallback(void *cacheTarget, const SBackendTarget &, const SBackendCompileStageDesc &,
								const CString &source, TArray<u8> &outBytes, CString &outText, CMessageStream &messages)
		{
			outBytes.Clear();
			outText = CString();
			if (cacheTarget == nullptr)
				return false;
			return Compile(*static_cast<const SBytecodeCacheTarget*>(cacheTarget), source, outBytes, outText, messages);
		}
	}
}
