// The layer's back-end compile in its minimal form: every requested target
// gets one empty program in its back end's list, so that the compile driver,
// the cache writer and the skip rules have programs to find. The real
// compile replaces this file with the same entry point.
#include "ps_descriptor.h"
#include "ps_compile_targets.h"
#include "ps_effect_progress.h"

#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		// The list of that name, emptied, or a new one; null when out of memory.
		SBackendPrograms	*ResetList(TArray<SBackendPrograms> &lists, CStringId name)
		{
			for (SBackendPrograms &list : lists)
			{
				if (list.m_Name == name)
				{
					list.m_Programs.Clear();
					return &list;
				}
			}
			const u32	index = lists.Emplace();
			if (index == kInvalidIndex)
				return nullptr;
			lists[index].m_Name = name;
			return &lists[index];
		}

		bool	AddEmptyProgram(TArray<SBackendPrograms> &lists, CStringId name)
		{
			SBackendPrograms	*list = ResetList(lists, name);
			if (list == nullptr)
				return false;
			TRefPtr<CBytecodeCache>	program(Mem::New<CBytecodeCache>(MakeProgramKey(0, 0)));
			return program != nullptr && list->m_Programs.PushBack(program) != kInvalidIndex;
		}
	}

	bool	CParticleDescriptor::CompileBackendBytecodes(const SCompileCacheBuildArgs &targets, TMemoryView<const CString> buildTags, const TRefPtr<CEventConnectionMap> &map,
														 CCompilerMessageStream &messages, SEffectCompilerProgress *progress)
	{
		(void)buildTags;
		(void)map;
		bool		ok = true;
		const u32	count = targets.m_Targets.Count();
		for (u32 t = 0; t < count; ++t)
		{
			const u32		target = targets.m_Targets[t].m_Target;
			const CString	name = Compiler::BackendEntryName(target);
			if (Compiler::GPUTargetName(target).Empty())
			{
				messages.Error(1, "unknown back-end target %u", target);
				ok = false;
			}
			else if (name.Empty())
			{
				messages.PushGenericError(SCompilerMessage::Kind_OutOfMemory);
				ok = false;
			}
			else
			{
				const CStringId	nameId(name);
				// Events of a D3D12 layer run through a back end of their own.
				const bool		events = (target == Compiler::Target_D3D12 || target == Compiler::Target_D3D12U) && !m_Declaration.m_Events.Empty();
				bool			stored;
				{
					CCriticalSectionScope	lock(m_Lock);
					stored = AddEmptyProgram(m_Implementation.m_Backends, nameId) &&
							 (!events || AddEmptyProgram(m_Implementation.m_EventBackends, nameId));
				}
				if (!stored)
				{
					messages.PushGenericError(SCompilerMessage::Kind_OutOfMemory);
					ok = false;
				}
			}
			if (progress != nullptr)
				progress->SetProgress(name.Empty() ? CStringView("Backend compilation") : name.View(), progress->Total() * float(t + 1) / float(count));
		}
		return ok;
	}
}
