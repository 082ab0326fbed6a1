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

#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			typedef CParticleNodeTemplateExport	CExport;

			const char	*_TypeName(u32 type) { return DataTypeInfo(EDataType(type)).m_Name; }

			u32		_FloatWord(float f)
			{
				u32	w;
				__builtin_memcpy(&w, &f, 4);
				return w;
			}

			// A stored range pair moved into the runtime frame: a permutation
			// that negates a component swaps its bounds back into order.
			void	_OrderedFloat3(CFloat3 &lo, CFloat3 &hi)
			{
				for (u32 k = 0; k < 3; ++k)
				{
					if (lo[k] > hi[k])
					{
						const float	t = lo[k];
						lo[k] = hi[k];
						hi[k] = t;
					}
				}
			}

			void	_OrderedInt3(CInt3 &lo, CInt3 &hi)
			{
				for (u32 k = 0; k < 3; ++k)
				{
					if (lo[k] > hi[k])
					{
						const s32	t = lo[k];
						lo[k] = hi[k];
						hi[k] = t;
					}
				}
			}

			// A default outside the export's range is brought into it, as the
			// declaration a bake makes of the export clamps its default: an
			// effect played from its source starts from the value its bake
			// plays. Float and integer values only (bools have no range, and an
			// orientation's range bounds its angles, not its quaternion).
			void	_ClampDefault(SFrontendAttribute &out, const CExport &e, EDataType type)
			{
				SAttributeRange	range;
				range.m_Type = DataTypeInfo(type).m_ScriptType;
				range.m_Semantic = s32(e.m_Semantic);
				range.m_HasMin = out.m_HasMin != 0;
				range.m_HasMax = out.m_HasMax != 0;
				SAttributeValue	value;
				__builtin_memcpy(range.m_Min.m_Word, out.m_Min, 16);
				__builtin_memcpy(range.m_Max.m_Word, out.m_Max, 16);
				__builtin_memcpy(value.m_Word, out.m_Default, 16);
				range.Clamp(value);
				__builtin_memcpy(out.m_Default, value.m_Word, 16);
			}

			// The default and range of a value attribute, as the runtime reads
			// them: coordinates and scales in the global frame, orientations
			// (stored as Euler angles in degrees) as quaternions.
			void	_FillValues(SFrontendAttribute &out, const CExport &e, EDataType type)
			{
				const SDataTypeInfo		&row = DataTypeInfo(type);
				const bool				coordinate = e.m_Semantic == CExport::Semantic_3DCoordinate;
				const bool				scale = e.m_Semantic == CExport::Semantic_3DScale;
				const ECoordinateFrame	global = CCoordinateFrame::GlobalFrame();
				out.m_HasMin = e.m_HasMin ? 1 : 0;
				out.m_HasMax = e.m_HasMax ? 1 : 0;
				if (type == DataType_Orientation)
				{
					CFloat3	angles(e.m_DefaultF.x(), e.m_DefaultF.y(), e.m_DefaultF.z());
					if (coordinate || scale)
						angles = CCoordinateFrame::TransposeVector(ECoordinateFrame(0), global, angles, scale);
					float	q[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
					if (angles.x() != 0.0f || angles.y() != 0.0f || angles.z() != 0.0f)
					{
						const CQuaternion	r = CCoordinateFrame::QuaternionFromEulerAngles(DegreesToRadians3(angles), global);
						q[0] = r.x();
						q[1] = r.y();
						q[2] = r.z();
						q[3] = r.w();
					}
					for (u32 k = 0; k < 4; ++k)
						out.m_Default[k] = _FloatWord(q[k]);
					// The range bounds the angles, in degrees.
					for (u32 k = 0; k < 4; ++k)
					{
						out.m_Min[k] = _FloatWord(e.m_MinF[k]);
						out.m_Max[k] = _FloatWord(e.m_MaxF[k]);
					}
				}
				else if (row.m_ScalarType == DataType_Float)
				{
					CFloat4	d = e.m_DefaultF;
					CFloat4	lo = e.m_MinF;
					CFloat4	hi = e.m_MaxF;
					if ((coordinate || scale) && type == DataType_Float3)
					{
						const CFloat3	td = CCoordinateFrame::TransposeVector(ECoordinateFrame(0), global, CFloat3(d.x(), d.y(), d.z()), scale);
						CFloat3			tl = CCoordinateFrame::TransposeVector(ECoordinateFrame(0), global, CFloat3(lo.x(), lo.y(), lo.z()), scale);
						CFloat3			th = CCoordinateFrame::TransposeVector(ECoordinateFrame(0), global, CFloat3(hi.x(), hi.y(), hi.z()), scale);
						_OrderedFloat3(tl, th);
						d = CFloat4(td.x(), td.y(), td.z(), 0.0f);
						lo = CFloat4(tl.x(), tl.y(), tl.z(), 0.0f);
						hi = CFloat4(th.x(), th.y(), th.z(), 0.0f);
					}
					for (u32 k = 0; k < 4; ++k)
					{
						out.m_Default[k] = _FloatWord(d[k]);
						out.m_Min[k] = _FloatWord(lo[k]);
						out.m_Max[k] = _FloatWord(hi[k]);
					}
					_ClampDefault(out, e, type);
				}
				else if (row.m_ScalarType == DataType_Int)
				{
					CInt4	d = e.m_DefaultI;
					CInt4	lo = e.m_MinI;
					CInt4	hi = e.m_MaxI;
					if ((coordinate || scale) && type == DataType_Int3)
					{
						// Integer scales keep their signs, as integer constants do.
						const CInt3	td = CCoordinateFrame::TransposeInt3(ECoordinateFrame(0), global, CInt3(d.x(), d.y(), d.z()), false);
						CInt3		tl = CCoordinateFrame::TransposeInt3(ECoordinateFrame(0), global, CInt3(lo.x(), lo.y(), lo.z()), false);
						CInt3		th = CCoordinateFrame::TransposeInt3(ECoordinateFrame(0), global, CInt3(hi.x(), hi.y(), hi.z()), false);
						_OrderedInt3(tl, th);
						d = CInt4(td.x(), td.y(), td.z(), 0);
						lo = CInt4(tl.x(), tl.y(), tl.z(), 0);
						hi = CInt4(th.x(), th.y(), th.z(), 0);
					}
					for (u32 k = 0; k < 4; ++k)
					{
						out.m_Default[k] = u32(d[k]);
						out.m_Min[k] = u32(lo[k]);
						out.m_Max[k] = u32(hi[k]);
					}
					_ClampDefault(out, e, type);
				}
				else
				{
					// Bools have no range.
					out.m_HasMin = 0;
					out.m_HasMax = 0;
					const u32	count = type >= DataType_Bool && type <= DataType_Bool4 ? u32(type - DataType_Bool) + 1 : 0;
					for (u32 k = 0; k < count; ++k)
						out.m_Default[k] = e.m_DefaultB[k] ? 1u : 0u;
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
