// Storage renaming: register numbers change with any edit of the graph, the
// source hash of the producing objects does not, so storage named after the
// hash keeps its name from build to build.
#include "ps_nodegraph_frontend_storage.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_renderer_descriptions.h"

#include "kr_string.h"

#include <cstring>

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			constexpr u32	kNoHash = 0xFFFFFFFFu;

			void	RenameIn(CFrontendStageTable &stages, u32 index, CStringId name)
			{
				for (SStageSlot s = stages.First(); !stages.IsEnd(s); s = stages.Next(s))
				{
					CCompilerIRExternalsDef	&ex = stages.At(s)->Externals();
					if (index < ex.Count())
						ex[index].m_Name = name;
				}
			}

			void	RenameField(CRendererBase &renderer, u32 from, u32 to)
			{
				for (SRendererParticleInput &input : renderer.m_ParticleInputs)
				{
					if (input.m_StreamNameId == from)
						input.m_StreamNameId = to;
				}
				for (SRendererAdditionalField &field : renderer.m_AdditionalFields)
				{
					if (field.m_Name.Id() == from)
						field.m_Name = CStringId::FromId(to);
				}
			}

			// The text after the last '_' when a second '_' stands right before
			// it ("abc__def" gives "def"), else "internal".
			CString	PrefixOf(const CString &name)
			{
				const char	*text = name.Data();
				const u32	length = name.Length();
				u32			last = kInvalidIndex;
				for (u32 i = 0; i < length; ++i)
				{
					if (text[i] == '_')
						last = i;
				}
				if (last != kInvalidIndex && last > 0 && text[last - 1] == '_')
					return CString::FromRange(text + last + 1, length - last - 1);
				return CString("internal");
			}
		}

		bool	RenameStorage(CFrontendStageTable &stages, CFrontendDebugIRs *debug, CFrontendOutput *output)
		{
			const SStageSlot	first = stages.First();
			if (stages.IsEnd(first))
				return true;
			// The reference keeps its records while the names change in place.
			const CCompilerIRExternalsDef	&ref = stages.At(first)->Externals();
			const u32	n = ref.Count();
			for (u32 i = 0; i < n; ++i)
			{
				const u32	hash = ref[i].m_OwnerIndex;
				if (hash == kNoHash || (ref[i].m_Access & 8u) != 0)
					continue;
				const CStringId	oldName = ref[i].m_Name;
				CString			name = CString::Format("%s_%08x", PrefixOf(oldName.ToString()).Data(), hash);
				u32				repeats = 0;
				for (u32 j = 0; j < i; ++j)
					repeats += ref[j].m_OwnerIndex == hash ? 1u : 0u;
				if (repeats != 0)
					name = CString::Format("%s_%u", name.Data(), repeats);
				const CStringId	newName(name);
				RenameIn(stages, i, newName);
				if (debug != nullptr)
				{
					RenameIn(debug->m_Expanded, i, newName);
					RenameIn(debug->m_Optimized, i, newName);
				}
				if (output != nullptr)
				{
					for (u32 r = 0; r < output->m_Renderers.Count(); ++r)
						RenameField(*output->m_Renderers.At(r), oldName.Id(), newName.Id());
					for (SFrontendEvent &event : output->m_Events)
					{
						if (event.m_NameId == oldName)
							event.m_NameId = newName;
					}
				}
			}
			return true;
		}
	}
}
