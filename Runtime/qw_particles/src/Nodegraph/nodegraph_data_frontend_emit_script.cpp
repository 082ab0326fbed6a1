// Emission of script nodes. A script node's pins are the script's variables:
// inputs are read, outputs written, and a name that is both is one variable
// the script may modify. Each variable becomes a local of the node; the
// parsed text, renamed onto those locals, is spliced into the scope, and each
// output then reads its variable's final value.
#include "nodegraph_data_frontend_emit.h"
#include "nodegraph_data_frontend_emit_builder.h"

#include "ps_nodegraph_frontend_constants.h"
#include "ps_nodegraph_simple_nodes.h"

#include "cp_ast_nodes_types.h"
#include "cp_parser.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// "orientation" pins default to the identity, every other pin to false.
			CCompilerASTNode	*_DefaultOf(SASTGenerationContext &ctx, const SCompilerLocation &location, EDataType type)
			{
				return MakeDefaultConstant(ctx.m_ASTContext, location, DataTypeInfo(type == DataType_Orientation ? DataType_Orientation : DataType_Bool));
			}

			// The script type of a pin type, or -1 when it has none.
			u32		_ScriptTypeOf(SASTGenerationContext &ctx, EDataType type)
			{
				const SDataTypeInfo	&row = DataTypeInfo(type);
				if (type == DataType_Auto || row.m_ScriptType < 0 || (row.m_Flags & (DataTypeFlag_SamplerData | DataTypeFlag_Spatial)) != 0)
					return u32(-1);
				return ctx.m_ASTContext->ScriptTypeOf(row.m_ScriptType);
			}

			// The parser's messages (from `firstMessage` on) into the context's
			// stream, each also naming the script node; the syntax-tree context
			// keeps only what it held before the parse. When both streams are
			// one, the messages are amended in place.
			void	_MoveParseMessages(SASTGenerationContext &ctx, u32 firstMessage, u64 origin)
			{
				CCompilerMessageStream	*source = ctx.m_ASTContext;
				if (source->Count() <= firstMessage)
					return;
				const bool				inPlace = ctx.m_Messages == nullptr || ctx.m_Messages == source;
				CCompilerMessageStream	kept;
				for (u32 i = 0; i < source->Count(); ++i)
				{
					SCompilerMessage	m = (*source)[i];
					if (i >= firstMessage)
						m.m_Location.m_Origins.PushBack(origin);
					if (i < firstMessage || inPlace)
						kept.Append(m);
					else
						ctx.m_Messages->Append(m);
				}
				source->Clear();
				source->AppendStream(kept);
			}
		}

		bool	EmitScriptNode(SNodeEmission &emission)
		{
			const CParticleNodeScript	*node = HBO::Cast<CParticleNodeScript>(emission.m_Node);
			if (node == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			const SCompilerLocation	&location = emission.m_Location;
			const SEmitBuilder		b(ctx, location);
			const char				*prefix = ctx.m_NodePrefix.Str();

			// The variable table: the script's name, the local's name, and in
			// m_Spare whether the local was declared without a value.
			TArray<SScriptRename>	variables;
			if (!variables.Reserve(u64(node->OutputPinCount()) + node->InputPinCount()))
				return false;

			for (u32 o = 0; o < node->OutputPinCount(); ++o)
			{
				const CParticleNodePinOut	*out = node->OutputPin(o);
				if (out == nullptr)
					continue;
				const EDataType				type = out->Type();
				const u32					scriptType = _ScriptTypeOf(ctx, type);
				const CParticleNodePinIn	*in = node->FindInputPin(out->SelfName().View());
				SScriptRename				variable;
				variable.m_ScriptName = out->SelfName();
				if (in != nullptr)
				{
					CCompilerASTNode	*value = ctx.ResolvePinValue(in, 0);
					if (value == nullptr)
						return false;
					CCompilerASTNode	*typeNode = scriptType != u32(-1) ? CCompilerASTNodeTypename::CreateFromType(ctx.m_ASTContext, location, scriptType)
																	   : CCompilerASTNodeTypename::CreateFromExpression(ctx.m_ASTContext, location, value, nullptr);
					if (typeNode == nullptr || !ctx.DeclarePrefixedLocal(out->SelfName().Str(), location, prefix, typeNode, value, &variable.m_BoundName))
						return false;
				}
				else if (type == DataType_Auto)
				{
					// Declared first, its type set by the script's first assignment.
					variable.m_BoundName = JoinNames(out->SelfName().Str(), prefix);
					CCompilerASTNode	*typeNode = CCompilerASTNodeTypename::CreateFromExpression(ctx.m_ASTContext, location, nullptr, nullptr);
					CCompilerASTNode	*local = typeNode != nullptr ? CCompilerASTNodeDataViewLocal::Create(ctx.m_ASTContext, location, variable.m_BoundName.View(), typeNode) : nullptr;
					if (variable.m_BoundName.Empty() || local == nullptr || !ctx.m_Scope->AddStatement(local))
						return false;
					variable.m_Spare = 1;
				}
				else
				{
					CCompilerASTNode	*value = _DefaultOf(ctx, location, type);
					if (value != nullptr && scriptType != u32(-1))
						value = CCompilerASTNodeTypeConverter::Create(ctx.m_ASTContext, location, value, scriptType);
					CCompilerASTNode	*typeNode = scriptType != u32(-1) ? CCompilerASTNodeTypename::CreateFromType(ctx.m_ASTContext, location, scriptType) : nullptr;
					if (value == nullptr || !ctx.DeclarePrefixedLocal(out->SelfName().Str(), location, prefix, typeNode, value, &variable.m_BoundName))
						return false;
				}
				variables.PushBack(variable);
			}

			for (u32 i = 0; i < node->InputPinCount(); ++i)
			{
				const CParticleNodePinIn	*in = node->InputPin(i);
				if (in == nullptr)
					continue;
				bool	known = false;
				for (const SScriptRename &v : variables)
					known = known || v.m_ScriptName.View() == in->SelfName().View();
				if (known)
					continue;
				CCompilerASTNode	*value = ctx.ResolvePinValue(in, 0);
				if (value == nullptr)
					return false;
				// Inputs are read only: the script cannot write back into the graph.
				const u32					scriptType = _ScriptTypeOf(ctx, in->Type());
				CCompilerASTNodeTypename	*typeNode = scriptType != u32(-1) ? CCompilerASTNodeTypename::CreateFromType(ctx.m_ASTContext, location, scriptType)
																			 : CCompilerASTNodeTypename::CreateFromExpression(ctx.m_ASTContext, location, value, nullptr);
				if (typeNode == nullptr)
					return false;
				typeNode->SetAccessFlags(CCompilerASTNodeTypename::Access_NoWrite);
				SScriptRename	variable;
				variable.m_ScriptName = in->SelfName();
				if (!ctx.DeclarePrefixedLocal(in->SelfName().Str(), location, prefix, typeNode, value, &variable.m_BoundName))
					return false;
				variables.PushBack(variable);
			}

			// Only closed comments are blanked: an unclosed one reaches the
			// parser, which reports it.
			CString	text = node->m_Expression.ToUTF8();
			CParticleNodeScript::PrepareScriptText(text);
			CCompilerASTNode	*body = nullptr;
			if (!text.Empty())
			{
				const u32		firstMessage = ctx.m_ASTContext->Count();
				CCompilerParser	parser;
				parser.Init(ctx.m_Environment, ctx.m_ASTContext);
				body = parser.Parse(text.Str());
				_MoveParseMessages(ctx, firstMessage, location.FirstOrigin());
			}
			if (body != nullptr)
			{
				SScriptRenameWalk	walk;
				walk.m_Entries = TMemoryView<SScriptRename>(variables.Data(), variables.Count());
				walk.m_Script = node;
				walk.m_FenceId = location.m_Trailing[LocationWord_FenceId];
				body->Visit(&RenameScriptSymbol, nullptr, &walk);
				if (!ctx.m_Scope->AddStatement(body))
					return false;
			}

			for (u32 o = 0; o < node->OutputPinCount(); ++o)
			{
				const CParticleNodePinOut	*out = node->OutputPin(o);
				if (out == nullptr)
					continue;
				const SScriptRename	*variable = nullptr;
				for (const SScriptRename &v : variables)
				{
					if (variable == nullptr && v.m_ScriptName.View() == out->SelfName().View())
						variable = &v;
				}
				if (variable == nullptr)
					continue;
				if (variable->m_Spare != 0 && variable->m_Pending)
				{
					// Declared without a value and never named by the script: the
					// local takes its type's default, which the output reads.
					CCompilerASTNode	*store = b.Op(EmitOp_Assign, b.Symbol(variable->m_BoundName.Str()), _DefaultOf(ctx, location, out->Type()));
					if (store == nullptr || !ctx.m_Scope->AddStatement(store))
						return false;
				}
				// The output reads the variable's local itself: a local of the pin
				// would take the same name and redefine it.
				SASTGenerationContext::SPinBinding	binding;
				binding.m_Pin = out;
				binding.m_Symbol = b.Symbol(variable->m_BoundName.Str());
				if (binding.m_Symbol == nullptr || ctx.m_PinBindings.PushBack(binding) == kInvalidIndex)
					return false;
			}
			return true;
		}
	}
}
