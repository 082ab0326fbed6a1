// Walks over the syntax tree that the emission produced.
#include "ps_nodegraph_frontend_context.h"

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_annotation.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// Copies the execution stage and frequency of a syntax node's source graph nodes into its
		// location. Origins are object addresses stored as integers; those that are not active
		// particle nodes are skipped. Zero means unset and overwrites nothing, and a later origin
		// wins: stages 2, 0, 3 give 3.
		void	StageFromSources(CCompilerASTNode *node, void *)
		{
			if (node == nullptr)
				return;
			SCompilerLocation	&location = node->Location();
			for (u64 origin : location.m_Origins)
			{
				const CParticleNode	*source = HBO::Cast<CParticleNode>(reinterpret_cast<CBaseObject*>(uintptr_t(origin)));
				if (source == nullptr || !source->Active())
					continue;
				if (source->ExecStage() != 0)
					location.m_Trailing[LocationWord_Stage] = source->ExecStage();
				if (source->ExecFrequency() != 0)
					location.m_Trailing[LocationWord_Frequency] = source->ExecFrequency();
			}
		}

		// Renames a script's symbols to their bound names and makes the script the only origin of
		// every node visited, symbol or not. Calls and anonymous symbols keep their names.
		void	RenameScriptSymbol(CCompilerASTNode *node, void *user)
		{
			SScriptRenameWalk	*walk = static_cast<SScriptRenameWalk*>(user);
			if (node == nullptr || walk == nullptr)
				return;
			if (node->SubClass() == CCompilerASTNodeSymbolName::ASTNodeGUID())
			{
				CCompilerASTNodeSymbolName	*symbol = static_cast<CCompilerASTNodeSymbolName*>(node);
				if (!symbol->IsCall() && !symbol->IsAnonymous())
				{
					for (SScriptRename &entry : walk->m_Entries)
					{
						if (entry.m_ScriptName.View() == symbol->Name())
						{
							symbol->SetName(entry.m_BoundName.View());
							entry.m_Pending = false;
							// Stopping at the first match keeps a new name from being renamed
							// again by a later entry.
							break;
						}
					}
				}
			}
			SCompilerLocation	&location = node->Location();
			location.m_Origins.Clear();
			// Stored as a CBaseObject address, the type StageFromSources reads it back as.
			location.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(walk->m_Script))));
			location.m_Trailing[LocationWord_FenceId] = walk->m_FenceId;
		}
	}
}
