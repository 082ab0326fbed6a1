// Samplers and attributes: sampler entries of the layer's output and their
// script symbols, the declaration records of exported properties and the
// sampler-data nodes.
#include "nodegraph_data_frontend_emit.h"

#include "ps_effect.h"
#include "ps_effect_attributes.h"
#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_frontend_scope.h"
#include "ps_nodegraph_template_export.h"
#include "ps_samplers.h"
#include "ps_samplers_animtrack.h"
#include "ps_samplers_audio.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_grid.h"
#include "ps_samplers_image.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_shape.h"
#include "ps_samplers_text.h"
#include "ps_samplers_vectorfield.h"

#include "cp_ast_nodes_symbols.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// The kind parameters of a sampler declaration.
			struct SKindParameters
			{
				// Read only for curve samplers. _PinnedParameters replaces it with a value from 1
				// to 4; a default of 1 stands for samplers whose descriptor gives nothing usable.
				u32		m_CurveDimension = 1;
				// Holds the output type less one, not the output type itself: the default 3
				// corresponds to an output type of 4.
				u32		m_ImageFormat = 3;
				// Order and element type of a grid. _PinnedParameters replaces the two together or
				// not at all.
				u32		m_GridDimension = 1;
				u32		m_GridType = 5;
			};

			// Pointer equality is tried first and spares the deeper comparison. Two different
			// pointers must both be non-null, which EmitSampler checks before it calls.
			bool	_SameKey(const CResourceDescriptor *a, const CResourceDescriptor *b)
			{
				return a == b || a->IsEquivalent(b);
			}

			// The kind parameters of a pinned attribute sampler, read from its
			// default descriptor; false when the attribute is not pinned.
			bool	_PinnedParameters(const SASTGenerationContext &ctx, CStringId nameId, SKindParameters &out)
			{
				// The attribute is looked up by name. When it is missing, out is left untouched,
				// so the caller goes on with the defaults of SKindParameters.
				const CParticleAttributeSamplerDeclaration	*declaration = ctx.FindAttributeSampler(nameId);
				if (declaration == nullptr)
					return false;
				const CResourceDescriptor	*desc = declaration->m_AttribSamplerDefaultValue.Get();
				// A saved setting out of range keeps the kind's default: the
				// declaration would otherwise declare no symbol at all.
				if (const CResourceDescriptor_Curve *curve = HBO::Cast<CResourceDescriptor_Curve>(desc))
				{
					// A value type of 5, for example, fails this test and the dimension stays 1.
					if (curve->ValueType() >= 1 && curve->ValueType() <= 4)
						out.m_CurveDimension = curve->ValueType();
				}
				else if (const CResourceDescriptor_Image *image = HBO::Cast<CResourceDescriptor_Image>(desc))
				{
					// The node's own rule: the output type less one selects the
					// one- or four-channel sampler type.
					if (image->m_OutputType == CResourceDescriptor_Image::OutputType_Float || image->m_OutputType == CResourceDescriptor_Image::OutputType_Float4)
						out.m_ImageFormat = image->m_OutputType - 1;
				}
				else if (const CResourceDescriptor_Grid *grid = HBO::Cast<CResourceDescriptor_Grid>(desc))
				{
					// Order and type are tested as one condition so that they never mix: an order
					// of 2 with a type outside the range leaves the defaults 1 and 5, not 2 and 5.
					// The type test relies on the enum keeping the int and float types contiguous
					// from DataType_Int to DataType_Float4.
					if (grid->m_Order >= 1 && grid->m_Order <= 4 && grid->m_Type >= u32(DataType_Int) && grid->m_Type <= u32(DataType_Float4))
					{
						out.m_GridDimension = grid->m_Order;
						out.m_GridType = grid->m_Type;
					}
				}
				// True means that the declaration was found, not that a parameter was read. A
				// rejected setting, or a descriptor of another kind, also ends here with the
				// defaults in place and raises no warning from the caller.
				return true;
			}

			// Names the kinds whose symbol depends on SKindParameters. For the other kinds null
			// makes _DeclareSymbol skip both the lookup of the pinned attribute and its warning.
			const char	*_ParameterKindName(u32 kind)
			{
				switch (kind)
				{
				case DataType_DataCurve:	return "curve";
				case DataType_DataImage:	return "image";
				case DataType_DataGrid:		return "grid";
				default:					return nullptr;
				}
			}

			// Declares a symbol from the kind alone, for samplers that have no sampler-data node.
			// The sampler may be null, as it is for attribute samplers. A kind without a case
			// declares nothing and reports nothing.
			void	_DeclareKind(SASTGenerationContext &ctx, u32 kind, CStringId nameId, bool attribute, const SKindParameters &p, CParticleSamplerCPU *sampler)
			{
				CCompilerASTContext			&ast = *ctx.m_ASTContext;
				const SEffectBuildOptions	&o = *ctx.m_BuildOptions;
				CCompilerSymbolRegistry		*r = ctx.m_Registry.Get();
				switch (kind)
				{
				case DataType_DataCurve:		CParticleNodeSamplerData_Curve::DeclareSamplerSymbol(ast, o, r, nameId, attribute, p.m_CurveDimension, sampler); break;
				case DataType_DataGeometry:		CParticleNodeSamplerData_Shape::DeclareSamplerSymbol(ast, o, r, nameId, attribute, sampler); break;
				case DataType_DataImage:		CParticleNodeSamplerData_Image::DeclareSamplerSymbol(ast, o, r, nameId, attribute, p.m_ImageFormat, sampler); break;
				case DataType_DataImageAtlas:	CParticleNodeSamplerData_ImageAtlas::DeclareSamplerSymbol(ast, o, r, nameId, attribute, sampler); break;
				case DataType_DataAudio:		CParticleNodeSamplerData_Audio::DeclareSamplerSymbol(ast, o, r, nameId, attribute, sampler); break;
				case DataType_DataVectorField:	CParticleNodeSamplerData_VectorField::DeclareSamplerSymbol(ast, o, r, nameId, attribute, sampler); break;
				case DataType_DataGrid:			CParticleNodeSamplerData_Grid::DeclareSamplerSymbol(ast, o, r, nameId, attribute, p.m_GridDimension, p.m_GridType, sampler); break;
				// The text declaration takes no sampler, so the one passed in is not used for this
				// kind.
				case DataType_DataText:			CParticleNodeSamplerData_Text::DeclareSamplerSymbol(ast, o, r, nameId, attribute); break;
				case DataType_DataAnimPath:		CParticleNodeSamplerData_AnimTrack::DeclareSamplerSymbol(ast, o, r, nameId, attribute, sampler); break;
				case DataType_DataEventStream:	CParticleNodeSamplerData_EventStream::DeclareSamplerSymbol(ast, o, r, nameId, attribute, sampler); break;
				default:						break;
				}
			}

			// Takes one of two routes. With a sampler-data node, the node's own hook declares the
			// symbol from its resource; without one, the sampler is found by path or kind and
			// _DeclareKind does the work.
			void	_DeclareSymbol(SASTGenerationContext &ctx, const SCompilerLocation &location, const SSamplerDesc &desc, CStringId nameId, bool attribute)
			{
				if (ctx.m_BuildOptions == nullptr || ctx.m_ASTContext == nullptr)
					return;
				if (const CParticleNodeSamplerData *node = HBO::Cast<CParticleNodeSamplerData>(desc.m_Node))
				{
					// Project settings bind the effect's own nodes; a template stored
					// in another file answers to its own project.
					const CParticleEffect	*effect = ctx.m_Outputs != nullptr ? ctx.m_Outputs->m_Effect : nullptr;
					const CBaseObjectFile	*effectFile = effect != nullptr ? effect->File() : nullptr;
					if (effectFile == nullptr && ctx.m_BuildArgs != nullptr && ctx.m_BuildArgs->m_Graph != nullptr)
						effectFile = ctx.m_BuildArgs->m_Graph->File();		// the layer graph lives in the effect's file
					// This only warns: the symbol is still declared below, so a disallowed kind
					// does not stop the build here.
					if (ctx.m_BuildArgs != nullptr && effectFile != nullptr && node->File() == effectFile &&
						!ctx.m_BuildOptions->SamplerKindSetting(s32(desc.m_Kind)) && ctx.m_Messages != nullptr)
						ctx.m_Messages->WarningAt(1312, location, "%s samplers are not allowed in the current project settings", SamplerKindName(s32(desc.m_Kind)));
					// A node without its resource (a damaged file) declares nothing:
					// the kinds' hooks take the resource as given.
					if (node->ResourceDesc() == nullptr)
						return;
					CParticleNodeSamplerData	*mutableNode = const_cast<CParticleNodeSamplerData*>(node);		// the hooks cache their sampler
					if (ctx.m_Messages != nullptr)
						mutableNode->_CheckResource(*ctx.m_Messages);
					mutableNode->_DeclareSamplerSymbol(*ctx.m_ASTContext, *ctx.m_BuildOptions, ctx.m_Registry.Get(), nameId, attribute);
					return;
				}
				// Stays null for an attribute sampler. Otherwise a path is resolved through the
				// build scope, and an empty path takes the default sampler of the kind. A path
				// without a build scope also leaves it null.
				CParticleSamplerCPU	*sampler = nullptr;
				if (!desc.m_Path.Empty() && !attribute)
					sampler = ctx.m_BuildScope != nullptr ? ctx.m_BuildScope->FindOrCreateSampler(desc.m_Kind, desc.m_Path) : nullptr;
				else if (!attribute && desc.m_Path.Empty())
					sampler = CParticleNodeSamplerData::DefaultSampler(desc.m_Kind);
				SKindParameters	parameters;
				const char		*parameterKind = attribute ? _ParameterKindName(desc.m_Kind) : nullptr;
				// The order of the tests matters: _PinnedParameters fills the parameters as a side
				// effect, so it must run before the test for m_Messages. Swapped, a build without
				// a message sink would declare every pinned attribute with default parameters.
				if (parameterKind != nullptr && !_PinnedParameters(ctx, nameId, parameters) && ctx.m_Messages != nullptr)
					ctx.m_Messages->WarningAt(1310, location, "cannot reliably sample an unpinned '%s' attribute sampler: make sure the attribute is pinned", parameterKind);
				_DeclareKind(ctx, desc.m_Kind, nameId, attribute, parameters, sampler);
			}
		}

		CCompilerASTNodeSymbolName	*EmitSampler(SASTGenerationContext &ctx, const SCompilerLocation &location, const SSamplerDesc &desc, bool anonymous, CStringId name)
		{
			if (ctx.m_Outputs == nullptr)
				return nullptr;
			TArray<SFrontendSampler>	&samplers = ctx.m_Outputs->m_Samplers;
			CString	samplerName;
			bool	reused = false;
			// Only anonymous samplers with a key are shared. A named sampler is not searched for,
			// so each call with a name appends an entry.
			if (anonymous && desc.m_Key != nullptr)
			{
				for (const SFrontendSampler &s : samplers)
				{
					// Entries stored without a key are passed over, which also keeps null out of
					// _SameKey.
					if (s.m_Key != nullptr && _SameKey(s.m_Key.Get(), desc.m_Key.Get()))
					{
						samplerName = s.m_Name;
						reused = true;
						break;
					}
				}
			}
			// The number is the count before the new entry is added, named entries included: with
			// two samplers in the list the next anonymous one becomes __sampler_2. As entries are
			// only appended here, the number does not repeat.
			if (!reused)
				samplerName = anonymous ? CString::Format("__sampler_%d", s32(samplers.Count())) : name.ToString();
			// Tested before the list grows, so an empty name leaves no entry behind.
			if (samplerName.Empty())
				return nullptr;
			if (!reused)
			{
				const u32	index = samplers.Count();
				// The index is widened before adding one, so the sum cannot wrap at the largest
				// 32-bit count.
				if (!samplers.Resize(u64(index) + 1))
					return nullptr;
				SFrontendSampler	&entry = samplers[index];
				entry.m_Name = samplerName;
				entry.m_Kind = desc.m_Kind;
				entry.m_Key = desc.m_Key;
				entry.m_Path = desc.m_Path;
				entry.SetTexts(desc.m_Text0, desc.m_Text1);		// out of memory: the texts stay empty
				entry.m_Location = location;
			}
			// The declaration also runs for a reused name, so the hook of every node sharing the
			// sampler is called with the common name.
			const CStringId	nameId(samplerName.View());
			// Named samplers are the effect's attribute samplers: the game may
			// replace them per instance.
			_DeclareSymbol(ctx, location, desc, nameId, !anonymous);
			return CCompilerASTNodeSymbolName::Create(ctx.m_ASTContext, location, samplerName.View(), false, nullptr);
		}

		// Copies the exported property into its declaration record. With a null node the record is
		// left as it was.
		void	FillExportDeclaration(const SCompilerLocation &location, SExportDeclaration &out, const CParticleNodeTemplateExport *exportNode)
		{
			typedef CParticleNodeTemplateExport	E;
			if (exportNode == nullptr)
				return;
			const EDataType	type = exportNode->ExportedType();
			// An orientation is exported as a 3D coordinate whatever semantic the node stores.
			out.m_Semantic = type == DataType_Orientation ? u32(E::Semantic_3DCoordinate) : u32(exportNode->m_Semantic);
			out.m_HasMin = exportNode->m_HasMin ? 1 : 0;
			out.m_HasMax = exportNode->m_HasMax ? 1 : 0;
			out.m_UseSlider = exportNode->m_UseSlider ? 1 : 0;
			out.m_SingleSelect = exportNode->m_DropDownMode == E::DropDown_SingleSelect ? 1 : 0;
			out.m_MultiSelect = exportNode->m_DropDownMode == E::DropDown_MultiSelect ? 1 : 0;
			out.m_Private = exportNode->m_IsPrivate ? 1 : 0;
			out.m_Description.Assign(exportNode->m_Description);
			out.m_Category.Assign(exportNode->m_CategoryName);
			out.m_EnumList.Clear();
			// The list was cleared first, so a failed reservation leaves it empty instead of
			// holding entries from earlier use.
			if (out.m_EnumList.Reserve(exportNode->m_EnumList.Count()))
			{
				for (const CString &entry : exportNode->m_EnumList)
					out.m_EnumList.PushBack(entry);
			}
			const SDataTypeInfo	&row = DataTypeInfo(type);
			if (row.m_ScalarType == DataType_Float || type == DataType_Orientation)
			{
				// All four components are copied as raw bits, 16 bytes each time, whatever the
				// width of the type. Orientation is tested by name above so that it takes this
				// float route regardless of its scalar type.
				__builtin_memcpy(out.m_Default, &exportNode->m_DefaultF, 16);
				__builtin_memcpy(out.m_Min, &exportNode->m_MinF, 16);
				__builtin_memcpy(out.m_Max, &exportNode->m_MaxF, 16);
			}
			else if (row.m_ScalarType == DataType_Int)
			{
				__builtin_memcpy(out.m_Default, &exportNode->m_DefaultI, 16);
				__builtin_memcpy(out.m_Min, &exportNode->m_MinI, 16);
				__builtin_memcpy(out.m_Max, &exportNode->m_MaxI, 16);
			}
			else
			{
				// Every stored byte, the fourth included, whatever the vector's width.
				static_assert(sizeof(exportNode->m_DefaultB) == 4);
				// Each byte is widened into an element of its own: stored bytes 1, 0, 1, 0 become
				// the four elements 1, 0, 1, 0. The minimum and maximum are not written for these
				// types.
				u8	bytes[4];
				__builtin_memcpy(bytes, &exportNode->m_DefaultB, 4);
				for (u32 i = 0; i < 4; ++i)
					out.m_Default[i] = bytes[i];
			}
			out.m_Location = location;
			// Must follow the copy of the location, which would overwrite this word.
			out.m_Location.m_Trailing[LocationWord_MetaData] = CoordinateMetaWord(exportNode);
		}

		bool	EmitSamplerDataNode(SNodeEmission &emission)
		{
			const CParticleNodeSamplerData	*node = HBO::Cast<CParticleNodeSamplerData>(emission.m_Node);
			const CParticleNodePinOut		*output = node != nullptr ? node->OutputPin(0) : nullptr;
			if (output == nullptr)
				return false;
			// The base class, or a kind this build does not know, declares no
			// sampler: the node is skipped with the message of unknown kinds.
			const u32	kind = node->SamplerDataType();
			// The range test relies on the sampler kinds being contiguous in the enum, from curve
			// to event stream.
			if (kind < u32(DataType_DataCurve) || kind > u32(DataType_DataEventStream))
				return ReportUnsupportedNode(emission);
			// Anonymous, keyed by its resource: nodes of equivalent resources
			// share one sampler of the layer.
			SSamplerDesc	desc;
			desc.m_Kind = kind;
			desc.m_Node = node;
			desc.m_Key = node->ResourceDesc();
			// The empty name is not used, because an anonymous sampler gets a generated or shared
			// one.
			CCompilerASTNodeSymbolName	*symbol = EmitSampler(emission.m_Context, emission.m_Location, desc, true, CStringId());
			return symbol != nullptr && emission.m_Context.BindOutputPin(output, symbol);
		}
	}
}
