// Attribute exports: an input export of the layer (or of a template) that
// the game sets per effect instance. Value attributes become entries of the
// output's attribute list and read-only script symbols; attribute samplers
// become named sampler entries. Either is named "__a_" and the exported name,
// and two exports of one name share one declaration.
#include "nodegraph_data_frontend_emit.h"

#include "ps_nodegraph_frontend_constants.h"
#include "ps_nodegraph_frontend_context.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_template_export.h"
#include "ps_attributes.h"
#include "ps_samplers.h"

#include "cp_ast_nodes_symbols.h"
#include "cp_symbol_registry.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			typedef CParticleNodeTemplateExport	CExport;

			const char	*_TypeName(u32 type) { return DataTypeInfo(EDataType(type)).m_Name; }

			// The default and range of a value attribute as the runtime reads
			// them, those its bake's declaration gives (SAttributeStorage):
			// coordinates and scales in the global frame, an orientation
			// (stored as Euler angles in degrees) as its quaternion, the default
			// clamped to the range, so that an effect played from its source
			// starts from the value its bake plays. Both bounds are kept whole,
			// converted lane by lane, so that the baker's attribute export can
			// store back exactly what the export holds.
			void	_FillValues(SFrontendAttribute &out, const CExport &e, EDataType type)
			{
				const SDataTypeInfo	&row = DataTypeInfo(type);
				out.m_HasMin = e.m_HasMin ? 1 : 0;
				out.m_HasMax = e.m_HasMax ? 1 : 0;
				if (row.m_ScalarType != DataType_Float && row.m_ScalarType != DataType_Int && type != DataType_Orientation)
				{
					// Bools have no range.
					out.m_HasMin = 0;
					out.m_HasMax = 0;
					const u32	count = type >= DataType_Bool && type <= DataType_Bool4 ? u32(type - DataType_Bool) + 1 : 0;
					for (u32 k = 0; k < count; ++k)
						out.m_Default[k] = out.m_StoredDefault[k] = e.m_DefaultB[k] ? 1u : 0u;
					return;
				}
				SAttributeStorage	stored;
				stored.m_Type = row.m_ScriptType;
				stored.m_Semantic = s32(e.m_Semantic);
				stored.m_HasMin = e.m_HasMin;
				stored.m_HasMax = e.m_HasMax;
				if (row.m_ScalarType == DataType_Int)
				{
					stored.m_Default = SAttributeValue::Ints(e.m_DefaultI);
					stored.m_Min = SAttributeValue::Ints(e.m_MinI);
					stored.m_Max = SAttributeValue::Ints(e.m_MaxI);
				}
				else
				{
					stored.m_Default = SAttributeValue::Floats(e.m_DefaultF);
					if (type == DataType_Orientation)
					{
						const CFloat3	radians = DegreesToRadians3(CFloat3(e.m_DefaultF.x(), e.m_DefaultF.y(), e.m_DefaultF.z()));
						stored.m_Default = SAttributeValue::Floats(radians.x(), radians.y(), radians.z(), 0.0f);
					}
					stored.m_Min = SAttributeValue::Floats(e.m_MinF);
					stored.m_Max = SAttributeValue::Floats(e.m_MaxF);
				}
				const SAttributeValue	value = stored.Default();
				SAttributeStorage::ConvertBounds(stored.m_Type, stored.m_Semantic, stored.m_Min, stored.m_Max, false);
				for (u32 k = 0; k < 4; ++k)
				{
					out.m_Default[k] = value.m_Word[k];
					out.m_StoredDefault[k] = stored.m_Default.m_Word[k];
					out.m_Min[k] = stored.m_Min.m_Word[k];
					out.m_Max[k] = stored.m_Max.m_Word[k];
				}
			}

			// A read-only symbol of the attribute's script type; the game writes it
			// per effect instance. Its reads are per-instance: the program loads
			// the value at each particle's effect ID from the collection's
			// attribute column (a read of another rate would take the column's
			// first rows, one per lane).
			void	_DeclareValueSymbol(SASTGenerationContext &ctx, CStringId nameId, EDataType type)
			{
				const SDataTypeInfo	&row = DataTypeInfo(type);
				if (ctx.m_Registry == nullptr || ctx.m_ASTContext == nullptr || row.m_ScriptType < 0)
					return;
				const u32	components = type == DataType_Orientation ? 4u : (u32(type - DataType_Bool) % 4u) + 1u;
				SCompilerSymbol	symbol;
				symbol.m_Name = nameId;
				symbol.m_Type = ctx.m_ASTContext->ScriptTypeOf(row.m_ScriptType);
				symbol.m_Size = 4 * components;
				symbol.m_Restrictions = 2;		// no write
				symbol.m_Frequency = u8(Compiler::Frequency_PerInstance);
				ctx.m_Registry->AddSymbolIFN(symbol);
			}

			// The sampler-data node wired into the export's input (its default),
			// or null.
			const CParticleNodeSamplerData	*_DefaultSamplerNode(const CParticleNodePinIn *input)
			{
				if (input == nullptr || input->ConnectedCount() == 0)
					return nullptr;
				const CParticleNodePinOut	*source = input->ConnectedPin(0);
				return source != nullptr ? HBO::Cast<CParticleNodeSamplerData>(source->Owner()) : nullptr;
			}

			// The kind of the attribute sampler already named so, or 0.
			u32		_SamplerKindOf(const SASTGenerationContext &ctx, const CString &symbolName)
			{
				for (const SFrontendSampler &s : ctx.m_Outputs->m_Samplers)
				{
					if (s.m_Name.View() == symbolName.View())
						return s.m_Kind;
				}
				return 0;
			}

			bool	_EmitValueAttribute(SNodeEmission &emission, const CExport &e, EDataType type, const CString &symbolName, CCompilerASTNode *&outValue)
			{
				SASTGenerationContext	&ctx = emission.m_Context;
				const CStringId			nameId(symbolName.View());
				const u32				existing = ctx.m_Outputs->FindAttribute(nameId);
				// One symbol has one type: a name already declared, as a value or
				// as a sampler, keeps its first declaration.
				const u32				registered = existing != kInvalidIndex ? u32(ctx.m_Outputs->m_Attributes[existing].m_Type) : _SamplerKindOf(ctx, symbolName);
				if (existing != kInvalidIndex || registered != 0)
				{
					if (registered != u32(type))
						NodeWarning(emission, 1365, "attribute node: mismatching types: \"%s\" already registered with type '%s', this node declares it as '%s'",
									e.m_ExportedName.Str(), _TypeName(registered), _TypeName(u32(type)));
				}
				else
				{
					SFrontendAttribute	entry;
					entry.m_NameId = nameId;
					entry.m_Type = type;
					entry.m_Export = &e;
					entry.m_MetaWord = CoordinateMetaWord(&e);
					_FillValues(entry, e, type);
					entry.SetTexts(e.m_CategoryName, e.m_Description);		// out of memory: the texts stay empty
					if (ctx.m_Outputs->m_Attributes.PushBack(static_cast<SFrontendAttribute&&>(entry)) == kInvalidIndex)
						return false;
					_DeclareValueSymbol(ctx, nameId, type);
				}
				outValue = CCompilerASTNodeSymbolName::Create(ctx.m_ASTContext, emission.m_Location, symbolName.View(), false, nullptr);
				return outValue != nullptr;
			}

			bool	_EmitSamplerAttribute(SNodeEmission &emission, const CExport &e, EDataType type, const CString &symbolName, CCompilerASTNode *&outValue)
			{
				SASTGenerationContext	&ctx = emission.m_Context;
				const u32				value = ctx.m_Outputs->FindAttribute(CStringId(symbolName.View()));
				const u32				registered = value != kInvalidIndex ? u32(ctx.m_Outputs->m_Attributes[value].m_Type) : _SamplerKindOf(ctx, symbolName);
				if (value != kInvalidIndex || registered != 0)
				{
					if (registered != u32(type))
						NodeWarning(emission, 1311, "attribute sampler node: mismatching types: \"%s\" already registered with type '%s', this node declares it as '%s'",
									e.m_ExportedName.Str(), _TypeName(registered), _TypeName(u32(type)));
					outValue = CCompilerASTNodeSymbolName::Create(ctx.m_ASTContext, emission.m_Location, symbolName.View(), false, nullptr);
					return outValue != nullptr;
				}
				const CParticleNodePinIn	*input = e.InputPin(0);
				SSamplerDesc				desc;
				desc.m_Kind = u32(type);
				if (const CParticleNodeSamplerData *node = _DefaultSamplerNode(input))
				{
					const u32	nodeKind = node->SamplerDataType();
					if (nodeKind != u32(type))
					{
						// The node cannot declare a sampler of another kind: the
						// attribute is declared without a default.
						NodeWarning(emission, 1366, "attribute sampler node: Node declares \"%s\" as type '%s', but DefaultValue input is of type '%s'",
									e.m_ExportedName.Str(), _TypeName(u32(type)), _TypeName(nodeKind));
					}
					else
					{
						desc.m_Node = node;
						desc.m_Key = node->ResourceDesc();
					}
				}
				else if (input != nullptr && input->ConnectedCount() == 0)
					desc.m_Path = input->m_ValueD;
				if (!desc.m_Text0.Assign(e.m_Description) || !desc.m_Text1.Assign(e.m_CategoryName))
				{
					desc.m_Text0.Clear();		// out of memory: the texts stay empty
					desc.m_Text1.Clear();
				}
				outValue = EmitSampler(ctx, emission.m_Location, desc, false, CStringId(symbolName.View()));
				return outValue != nullptr;
			}
		}

		bool	EmitAttributeExport(SNodeEmission &emission, const CParticleNodeTemplateExport *exportNode, CCompilerASTNode *&outValue)
		{
			outValue = nullptr;
			SASTGenerationContext	&ctx = emission.m_Context;
			if (exportNode == nullptr || ctx.m_Outputs == nullptr || ctx.m_ASTContext == nullptr)
				return false;
			EDataType	type = exportNode->ExportedType();
			if (type == DataType_Auto)
			{
				// A type mask: the type the graph resolved for the export, else
				// the first type of the mask.
				const CParticleNodePinOut	*output = exportNode->OutputPin(0);
				type = output != nullptr ? output->ResolvedType(false) : DataType_Auto;
				for (s32 t = DataType_Bool; type == DataType_Auto && t < DataType__Count && t < 32; ++t)
				{
					if ((exportNode->m_ExportedTypeMask & (1u << t)) != 0)
						type = EDataType(t);
				}
			}
			const CString	symbolName = CString::Format("__a_%s", exportNode->m_ExportedName.Str());
			if (symbolName.Empty())
				return false;
			if ((DataTypeInfo(type).m_Flags & DataTypeFlag_SamplerData) != 0)
				return _EmitSamplerAttribute(emission, *exportNode, type, symbolName, outValue);
			return _EmitValueAttribute(emission, *exportNode, type, symbolName, outValue);
		}
	}
}
