// The compile jobs of the back-end compile driver: progress, the compile of
// one stage and the listing of its record.
#include "ps_descriptor_backend.h"
#include "ps_descriptor.h"
#include "ps_descriptor_cache_programs.h"
#include "ps_effect_progress.h"
#include "ps_nodegraph_frontend.h"
#include "ps_scripts_cpu_compiler.h"

#include "kr_message_stream.h"
#include "cp_cpu_bindings.h"
#include "cbvm_backend.h"
#include "cbvm_exec.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// The array is indexed directly with the target value, so its rows must stay in the order
		// of the target enumeration. The number closing a row is the target's base message code:
		// ReportCompileOutput uses it unchanged for errors, adds 1000 for warnings and 2000 for
		// information, so 714 becomes 1714 or 2714.
		constexpr SBackendTargetInfo	kTargets[BackendTarget__Count] = {
			{ "CPU_VM", "CPU", "VM", "CPU bytecode", 704 },
			{ "CPU_ISPC", "CPU", "ISPC", "ISPC shader", 734 },
			{ "GPU_D3D", "D3D11", "D3D11", "D3D11 shader", 714 },
			{ "GPU_D3D", "D3D12", "D3D12", "D3D12 shader", 715 },
			{ "GPU_D3D", "D3D12U", "D3D12 Ultimate", "D3D12 (Ultimate) shader", 716 },
			{ "GPU_D3D", "D3D11X", "D3D11X", "D3D11 (Xbox One) shader", 717 },
			{ "GPU_D3D", "D3D12X", "D3D12X", "D3D12 (Xbox One) shader", 718 },
			{ "GPU_D3D", "D3D12XS", "D3D12XS", "D3D12 (Xbox Series) shader", 719 },
			{ "GPU_PSSLC", "Prospero", "PS5", "PS5 shader", 725 },
		};
		// Stands in for a target outside the table: its strings are empty rather than null, so a
		// caller can format them without a check.
		constexpr SBackendTargetInfo	kNoTarget = { "", "", "", "", 0 };

		// Substring test ignoring ASCII case.
		bool	_ContainsNoCase(const CString &text, const char *word)
		{
			const u32	n = u32(strlen(word));
			const char	*s = text.Str();
			const u32	length = text.Length();
			// Rejecting a text shorter than the word here also covers an empty text, and an empty
			// word never counts as found.
			if (s == nullptr || n == 0 || length < n)
				return false;
			for (u32 i = 0; i + n <= length; ++i)
			{
				u32	k = 0;
				while (k < n)
				{
					// Only the text is folded to lower case, so `word` has to be passed in lower
					// case already; a capital in it would never match.
					char	c = s[i + k];
					if (c >= 'A' && c <= 'Z')
						c = char(c - 'A' + 'a');
					if (c != word[k])
						break;
					++k;
				}
				if (k == n)
					return true;
			}
			return false;
		}
	}

	// Accepts any number: values from BackendTarget__Count up get the empty row, so the returned
	// reference is valid for every input.
	const SBackendTargetInfo	&Compiler::BackendTargetInfo(u32 target)
	{
		return target < BackendTarget__Count ? kTargets[target] : kNoTarget;
	}

	//----------------------------------------------------------------------------

	bool	BackendCompiler::MangleExternalFunctions(const CCompilerIR &program, TArray<CStringId> &outNames)
	{
		const TMemoryView<const SCompilerIRExternalFunction>	functions = program.ExternalFunctions();
		const CCompilerIRExternalsDef							&externals = program.Externals();
		// The names are written by index, so outNames[k] belongs to function k of the program; an
		// empty function list succeeds with an empty result.
		if (!outNames.Resize(functions.Count()))
			return false;
		for (u32 k = 0; k < functions.Count(); ++k)
		{
			const SCompilerIRExternalFunction	&function = functions[k];
			Compiler::SExternalCallKey			call;
			// A function without an external keeps the default prefix. One that names an external
			// takes its type name as prefix, and an index past the externals fails the whole call
			// instead of skipping the function.
			if (function.m_External != kInvalidIndex)
			{
				if (function.m_External >= externals.Count())
					return false;
				call.m_Prefix = externals[function.m_External].m_TypeName;
			}
			call.m_Name = function.m_Name;
			call.m_Arguments = function.m_Arguments.View();
			Compiler::SCPUBindingKey	key;
			// An empty key counts as a failure too, so no function ends up with an empty name that
			// would look like a valid entry.
			if (!Compiler::MangleExternalFunctionName(key, call) || key.View().Empty())
				return false;
			outNames[k] = CStringId(key.View());
		}
		return true;
	}

	// The severity is read from the compiler's text alone, and "error" is tested before "warning":
	// an output such as "2 warnings, 1 error" is reported as failed under the base code. The
	// method takes no lock; _CompileStage holds the context's lock around the call because jobs
	// share the message stream.
	void	BackendCompiler::ReportCompileOutput(CCompilerMessageStream &messages, u32 target, u32 slot, const CString &output)
	{
		if (output.Empty())
			return;
		const SBackendTargetInfo	&info = Compiler::BackendTargetInfo(target);
		s32			severity = SCompilerMessageLevels::Info;
		const char	*word = "info";
		u32			code = info.m_MessageCode + 2000;
		if (_ContainsNoCase(output, "error"))
		{
			severity = SCompilerMessageLevels::Error;
			word = "failed";
			code = info.m_MessageCode;
		}
		else if (_ContainsNoCase(output, "warning"))
		{
			severity = SCompilerMessageLevels::Warning;
			word = "warning";
			code = info.m_MessageCode + 1000;
		}
		messages.Message(code, severity, "%s compilation %s (%s stage), check the 'Backend' editor tab for more infos",
						 info.m_Description, word, Nodegraph::StageSlotLabel(slot));
	}

	//----------------------------------------------------------------------------

	void	CBackendCompileSyncJob::_VirtualLaunch(Threads::SThreadContext &)
	{
		// The pointer is taken out and the member cleared before the trigger. Once the event
		// fires, the waiting thread may go on and let go of this job, so no member may be touched
		// after Trigger. A second launch finds null and does nothing.
		CEvent	*event = m_Event;
		m_Event = nullptr;
		if (event != nullptr)
			event->Trigger();
	}

	// True is returned once per compile, by the call that sees the event. False covers both
	// "nothing was started" and, when `wait` is false, "not finished yet", so a caller that polls
	// cannot tell these two apart from the result.
	bool	CBackendCompileAsyncContext::Wait(bool wait, const Threads::PAbstractPool &pool)
	{
		if (m_SyncJob == nullptr)
			return false;
		QW_ASSERT_MESSAGE(pool != nullptr, "threadPool != null");
		if (pool == nullptr)
			return false;
		if (wait)
		{
			Threads::CWaitObject_Event	waitObject(&m_Event, "CLayerGraphFrontend::_AsyncCompileWait");
			pool->WaitForObject(waitObject);
		}
		else if (!m_Event.TryWait())
			return false;
		// Dropping the job marks the context as idle; a further Wait then leaves at the first
		// test.
		m_SyncJob = nullptr;
		return true;
	}

	//----------------------------------------------------------------------------

	CString	CBackendCompileJob::_BuildNotificationString(const u32 (&pending)[BackendTarget__Count])
	{
		CString	text("Compiling backends:");
		for (u32 t = 0; t < BackendTarget__Count; ++t)
		{
			// Targets with nothing pending are left out, so the text shrinks as the jobs finish
			// and ends as the bare heading.
			if (pending[t] != 0)
				text += CString::Format(" %s(%d)", kTargets[t].m_NotificationName, s32(pending[t]));
		}
		return text;
	}

	void	CBackendCompileJob::_NotifyProgress()
	{
		if (m_Context->m_Progress == nullptr)
			return;
		u32	pending[BackendTarget__Count];
		{
			// The counters are copied under the lock and formatted after it is released, so
			// neither the string building nor the progress callback holds up the other jobs.
			CCriticalSectionScope	lock(m_Context->m_Lock);
			memcpy(pending, m_Context->m_Pending, sizeof(pending));
		}
		m_Context->m_Progress->SetProgress(_BuildNotificationString(pending).View(), 0.0f);
	}

	// Has to run once for each stage that ends without failure, including those that store
	// nothing; otherwise the pending count of the target never reaches zero and the progress stops
	// short.
	void	CBackendCompileJob::_IncrementProgress()
	{
		if (m_Context->m_Progress == nullptr)
			return;
		u32	pending[BackendTarget__Count];
		{
			CCriticalSectionScope	lock(m_Context->m_Lock);
			u32	&count = m_Context->m_Pending[m_Target->m_Target < BackendTarget__Count ? m_Target->m_Target : 0];
			QW_ASSERT_MESSAGE(count != 0, "count != 0");
			// Keeps the unsigned counter from wrapping to a huge value where the assertion is
			// compiled out.
			if (count != 0)
				--count;
			memcpy(pending, m_Context->m_Pending, sizeof(pending));
		}
		m_Context->m_Progress->AddProgress(_BuildNotificationString(pending).View(), m_Context->m_ProgressStep);
	}

	bool	CBackendCompileJob::_AddToImplementationCache(TMemoryView<const PBytecodeCache> records)
	{
		if (records.Empty())
			return true;
		// The lock spans both the search and the append. Released in between, two jobs of the same
		// back end could both miss the entry and add it twice.
		CCriticalSectionScope		lock(m_Context->m_Lock);
		TArray<SBackendPrograms>	&table = m_Context->m_Implementation->m_Backends;
		u32	entry = kInvalidIndex;
		for (u32 i = 0; i < table.Count(); ++i)
		{
			if (table[i].m_Name == m_BackendName)
			{
				entry = i;
				break;
			}
		}
		if (entry == kInvalidIndex)
			entry = BytecodeCache::AppendBackend(table, m_BackendName);
		if (entry == kInvalidIndex)
			return false;
		for (const PBytecodeCache &record : records)
		{
			// Records appended before a failing one stay in the table; nothing is rolled back.
			if (BytecodeCache::AppendProgram(table[entry], record.Get()) == kInvalidIndex)
				return false;
		}
		return true;
	}

	//----------------------------------------------------------------------------

	void	CBackendCompileSimJob::_VirtualLaunch(Threads::SThreadContext &)
	{
		// After one stage has failed, jobs that have not started yet leave at once, without a
		// progress step. Jobs already past this test run to their end.
		if (__atomic_load_n(&m_Context->m_Failed, __ATOMIC_ACQUIRE) != 0)
			return;
		_NotifyProgress();
		if (!_CompileStage())
			__atomic_exchange_n(&m_Context->m_Failed, 1u, __ATOMIC_ACQ_REL);
	}

	bool	CBackendCompileSimJob::_CompileStage()
	{
		SBackendCompileCtx	&ctx = *m_Context;
		if (ctx.m_Declaration == nullptr || ctx.m_Implementation == nullptr || m_Backend == nullptr || m_Target == nullptr || m_Program == nullptr)
			return false;
		// Other jobs append to the table meanwhile.
		bool	present = false;
		{
			CCriticalSectionScope	lock(ctx.m_Lock);
			present = ctx.m_Implementation->FindProgramByKey(m_BackendName.ToStringView(), MakeProgramKey(m_Slot, m_StageSet)) != nullptr;
		}
		// A program already stored under the same key is a success that needs no compile, but its
		// pending count still has to drop.
		if (present)
		{
			_IncrementProgress();
			return true;
		}

		SBackendCompileStageDesc	stage;
		stage.m_Kind = SBackendCompileStageDesc::Kind_Evolve;
		stage.m_BuildTags = ctx.m_BuildTags;
		stage.m_EffectPath = ctx.m_EffectPath;
		stage.m_LayerName = ctx.m_LayerName;
		stage.m_Program = m_Program.Get();

		const bool					sourceFlag = (m_Target->m_Flags & SBackendTarget::Flag_SourceOption) != 0;
		TArray<u8>					blob;
		TArray<SRuntimeExternal>	externals;
		if (m_Target->m_Target == BackendTarget_CPU_VM || m_Target->m_Target == BackendTarget_CPU_ISPC)
		{
			TRefPtr<CRefCountedObject>	extra;
			TArray<u8>					bytecode;
			TArray<u8>					third;
			// The VM's arithmetic rewrites: the optimisation level compiles use.
			const u32	setting = 2;
			if (BackendCompiler::BuildSource(m_Backend, *m_Program, setting, extra, bytecode, externals, third, sourceFlag))
			{
				// CPU programs come without source text, so no compile callback
				// has anything to compile for them; a back end that builds source
				// hands it to the target's callback here.
				const CString	source;
				CMessageStream	local;
				CString			output;
				TArray<u8>		objectBytes;
				bool			serialize = true;
				if (!source.Empty() && !m_Target->m_CompileCallback.Empty())
				{
					const bool	ok = m_Target->m_CompileCallback.m_Function(m_Target->m_CompileCallback.m_Object, *m_Target, stage, source, objectBytes, output, local);
					serialize = ok || (m_Target->m_Flags & SBackendTarget::Flag_SerializeOnCallbackFailure) != 0;
				}
				if (serialize)
				{
					CString	text = output;
					for (u32 i = 0; i < local.Count(); ++i)
					{
						const CMessageStream::SMessage	&m = local[i];
						if (m.m_Level == CMessageStream::Level_Error)
							text += "Error: ";
						else if (m.m_Level == CMessageStream::Level_Warning)
							text += "Warning: ";
						text += m.m_Text;
						text += "\n";
					}
					BackendCompiler::SerializeToCache(m_Backend, bytecode.Data(), bytecode.Count(), blob, &text, sourceFlag);
				}
				if (!output.Empty())
				{
					CCriticalSectionScope	lock(ctx.m_Lock);
					if (ctx.m_Messages != nullptr)
						BackendCompiler::ReportCompileOutput(*ctx.m_Messages, m_Target->m_Target, m_Slot, output);
				}
			}
			else if (m_Backend == static_cast<ICompilerBackend*>(CCompilerBackendCPU_VM::Instance()))
			{
				// The stage stores nothing and still counts as done: this message
				// is all the caller learns of a program the VM cannot compile.
				CCriticalSectionScope	lock(ctx.m_Lock);
				if (ctx.m_Messages != nullptr)
				{
					const SBackendTargetInfo	&info = Compiler::BackendTargetInfo(m_Target->m_Target);
					ctx.m_Messages->Message(info.m_MessageCode, SCompilerMessageLevels::Error, "%s compilation failed (%s stage)",
											info.m_Description, Nodegraph::StageSlotLabel(m_Slot));
				}
			}
		}
		// An empty blob means there is nothing to store, for instance after BuildSource refused
		// the program. That is not a failure of the job: it returns true, so m_Failed stays clear
		// and the remaining stages still compile.
		if (blob.Empty())
		{
			_IncrementProgress();
			return true;
		}

		// Only the CPU_VM target stores mangled names; for CPU_ISPC the list stays empty and is
		// passed on that way. A name that cannot be mangled fails the stage, which stops the jobs
		// still to start.
		TArray<CStringId>	mangled;
		if (m_Target->m_Target == BackendTarget_CPU_VM && !BackendCompiler::MangleExternalFunctions(*m_Program, mangled))
			return false;

		// The record keeps the externals in the layout of the compile caches'
		// blobs: the same 20 bytes per external.
		static_assert(sizeof(SRuntimeExternal) == sizeof(SCompilerRuntimeExternal));
		TArray<SCompilerRuntimeExternal>	stored;
		if (!stored.Resize(externals.Count()))
			return false;
		// The test matters because an empty array may have a null data pointer, which memcpy must
		// not be given even for zero bytes.
		if (!externals.Empty())
			memcpy(static_cast<void*>(stored.Data()), externals.Data(), externals.View().CoveredBytes());
		// The record is filled completely before it is handed over, so the lock inside
		// _AddToImplementationCache covers just the append and other jobs never find a half-built
		// program.
		PBytecodeCache	record = Mem::New<CBytecodeCache>(MakeProgramKey(m_Slot, m_StageSet));
		if (record == nullptr ||
			!record->SetProgram(blob.View(), stored.View(), mangled.View()))
			return false;
		if (!_AddToImplementationCache(TMemoryView<const PBytecodeCache>(&record, 1)))
			return false;
		_IncrementProgress();
		return true;
	}
}
