// Pin value resolution: the expression that stands for an input pin's value.
#include "ps_nodegraph_frontend_context.h"
#include "ps_nodegraph_frontend_constants.h"

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_pin_ref.h"
#include "ps_nodegraph_template_export.h"

#include "cp_ast_nodes_basic.h"

#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	namespace
	{
		// A constant of the data type from four stored 32-bit lanes (bool lanes
		// as bytes); null for a type without a script value.
		CCompilerASTNode	*_Constant(CCompilerASTContext *context, const SCompilerLocation &location, Nodegraph::EDataType type, const void *lanes)
		{
			const Nodegraph::SDataTypeInfo	&info = Nodegraph::DataTypeInfo(type);
			if (context == nullptr || info.m_ScriptType < 0 || type == Nodegraph::DataType_Auto)
				return nullptr;
			const u32	scriptType = context->ScriptTypeOf(info.m_ScriptType);
			if (s32(scriptType) < 0)
				return nullptr;
			const u32	count = type == Nodegraph::DataType_Orientation ? 4u : u32(type - info.m_ScalarType) + 1;
			// All zeros (-0.0 included) is the type's default node, as for an
			// unset pin.
			bool	nonZero = false;
			for (u32 i = 0; i < count; ++i)
			{
				if (info.m_ScalarType == Nodegraph::DataType_Bool)
					nonZero |= static_cast<const u8*>(lanes)[i] != 0;
				else if (info.m_ScalarType == Nodegraph::DataType_Int)
					nonZero |= static_cast<const s32*>(lanes)[i] != 0;
				else
					nonZero |= static_cast<const float*>(lanes)[i] != 0.0f;
			}
			if (!nonZero)
				return Nodegraph::MakeDefaultConstant(context, location, info);
			switch (info.m_ScalarType)
			{
			case Nodegraph::DataType_Bool:
				return CCompilerASTNodeConstant<u8>::Create(context, location, scriptType, count, static_cast<const u8*>(lanes));
			case Nodegraph::DataType_Int:
				return CCompilerASTNodeConstant<s32>::Create(context, location, scriptType, count, static_cast<const s32*>(lanes));
			default:
				return CCompilerASTNodeConstant<float>::Create(context, location, scriptType, count, static_cast<const float*>(lanes));
			}
		}
	}

	CCompilerASTNode	*SASTGenerationContext::ResolvePinValue(const CParticleNodePinIn *pin, u32 requestedType)
	{
		if (pin == nullptr)
			return nullptr;
		const bool	connected = pin->ConnectedCount() != 0;
		if (connected)
		{
			if (CCompilerASTNodeSymbolName *bound = FindBoundValue(pin))
			{
				// Every reader gets its own copy of the value.
				const CString	name = Nodegraph::ConcatNames("i_", Nodegraph::JoinNames(pin->SelfName().Str(), m_NodePrefix.Str()).Str());
				return DeclareLocalSymbol(pin, bound, name.Str());
			}
		}
		const Nodegraph::EDataType	type = pin->Type();
		if (requestedType == kRequestNoDefault && type == Nodegraph::DataType_Auto)
			return nullptr;
		SCompilerLocation	location;
		Nodegraph::MakePinRef(location, pin);
		location.m_Trailing[Nodegraph::LocationWord_FenceId] = m_NodeFenceId;
		if (pin->BoundExport() != nullptr)
			location.m_Trailing[Nodegraph::LocationWord_MetaData] = Nodegraph::CoordinateMetaWord(pin->BoundExport());
		if (connected && m_Messages != nullptr)
		{
			const CParticleNodePinOut	*source = pin->ConnectedPin(0);
			const CParticleNode			*owner = source != nullptr ? source->Owner() : nullptr;
			if (owner != nullptr && owner->Active())
			{
				if (type == Nodegraph::DataType_SpatialLayer || type == Nodegraph::DataType_SpatialPayload)
					m_Messages->WarningAt(1313, location, "the value of this pin could not be resolved");
				else
					m_Messages->WarningAt(1314, location, "the value of this pin could not be resolved (probably because of a graph-loop, that is not allowed): undefined value used");
			}
		}
		const Nodegraph::SDataTypeInfo	&info = Nodegraph::DataTypeInfo(type);
		// An export's own default (its input pin) is a value of that export,
		// stored in frame 0 as the values given to the pins bound to it are.
		const CParticleNodeTemplateExport	*exportNode = pin->BoundExport() != nullptr ? pin->BoundExport() : HBO::Cast<CParticleNodeTemplateExport>(pin->Owner());
		const s32	semantic = exportNode != nullptr ? s32(exportNode->ResolvedSemantic()) : 0;
		const bool	coordinate = semantic == CParticleNodeTemplateExport::Semantic_3DCoordinate || semantic == CParticleNodeTemplateExport::Semantic_3DScale;
		const ECoordinateFrame	global = CCoordinateFrame::GlobalFrame();
		CCompilerASTNode		*result = nullptr;
		if (type == Nodegraph::DataType_Orientation)
		{
			// Euler angles in degrees, stored in frame 0.
			const CFloat3	angles = CCoordinateFrame::TransposeVector(ECoordinateFrame(0), global, pin->m_ValueF.xyz(), false);
			const float		v[4] = { angles.x() * 0.017453294f, angles.y() * 0.017453294f, angles.z() * 0.017453294f, 0.0f };
			result = _Constant(m_ASTContext, location, type, v);
		}
		else if (info.m_ScriptType >= 0 && type != Nodegraph::DataType_Auto)
		{
			switch (info.m_ScalarType)
			{
			case Nodegraph::DataType_Bool:
			{
				u8	b[4];
				for (u32 i = 0; i < 4; ++i)
					b[i] = pin->m_ValueB[i] ? 1 : 0;
				result = _Constant(m_ASTContext, location, type, b);
				break;
			}
			case Nodegraph::DataType_Int:
			{
				s32	v[4] = { pin->m_ValueI.x(), pin->m_ValueI.y(), pin->m_ValueI.z(), pin->m_ValueI.w() };
				if (coordinate && type == Nodegraph::DataType_Int3)
				{
					// Negated where the frames' axes point the other way, as the
					// attribute declarations read an int3 coordinate.
					const bool	ignoreSigns = semantic == CParticleNodeTemplateExport::Semantic_3DScale;
					const CInt3	t = CCoordinateFrame::TransposeInt3(ECoordinateFrame(0), global, CInt3(v[0], v[1], v[2]), ignoreSigns);
					v[0] = t.x();
					v[1] = t.y();
					v[2] = t.z();
				}
				result = _Constant(m_ASTContext, location, type, v);
				break;
			}
			default:
			{
				float	v[4] = { pin->m_ValueF.x(), pin->m_ValueF.y(), pin->m_ValueF.z(), pin->m_ValueF.w() };
				if (coordinate && type == Nodegraph::DataType_Float3)
				{
					const bool		ignoreSigns = semantic == CParticleNodeTemplateExport::Semantic_3DScale;
					const CFloat3	t = CCoordinateFrame::TransposeVector(ECoordinateFrame(0), global, CFloat3(v[0], v[1], v[2]), ignoreSigns);
					v[0] = t.x();
					v[1] = t.y();
					v[2] = t.z();
				}
				// A stored -0 gives +0. The signs are the converted ones: taking
				// them from the stored components at the same index would undo
				// the conversion's sign flips (in a Z-up frame, a gravity stored
				// (0, -9.81, 0) would point up).
				for (u32 i = 0; i < 4; ++i)
				{
					if (v[i] == 0.0f)
						v[i] = 0.0f;
				}
				result = _Constant(m_ASTContext, location, type, v);
				break;
			}
			}
		}
		if (result != nullptr)
			return result;
		if (requestedType == kRequestNoDefault)
			return nullptr;
		const Nodegraph::EDataType	wanted = requestedType == 0 ? type : Nodegraph::EDataType(requestedType);
		const Nodegraph::SDataTypeInfo	&wantedInfo = Nodegraph::DataTypeInfo(wanted);
		if ((wantedInfo.m_Flags & (Nodegraph::DataTypeFlag_SamplerData | Nodegraph::DataTypeFlag_Spatial)) != 0 || wanted == Nodegraph::DataType_Event)
			return nullptr;		// anonymous samplers are made by the sampler emission
		return Nodegraph::MakeDefaultConstant(m_ASTContext, location, wantedInfo);
	}
}

namespace Flarewisp
{
	namespace Nodegraph
	{
		u32	CoordinateMetaWord(const CParticleNodeTemplateExport *e)
		{
			if (e == nullptr)
				return 0;
			const EDataType	type = e->ExportedType();
			if ((type != DataType_Int3 && type != DataType_Float3) || e->m_Semantic != CParticleNodeTemplateExport::Semantic_3DCoordinate)
				return 0;
			return CoordinateMetaWordOf(e->m_TransformSpace, e->m_TransformMode);
		}

		u32	CoordinateMetaWordOf(s32 transformSpace, s32 transformMode)
		{
			u32	word = 0;
			if (transformSpace == CParticleNodeTemplateExport::TransformSpace_Local)
				word |= 0x80000000u;
			else if (transformSpace == CParticleNodeTemplateExport::TransformSpace_World)
				word |= 0x80000001u;
			const u32	mode = u32(transformMode) & 7u;
			word |= (mode & 1u) != 0 ? 0x40000010u : 0u;
			word |= (mode & 2u) != 0 ? 0x40000020u : 0u;
			word |= (mode & 4u) != 0 ? 0x40000040u : 0u;
			return word;
		}

		void	ConvertExportValue(u32 value[4], EDataType type, bool ignoreSigns)
		{
			const ECoordinateFrame	global = CCoordinateFrame::GlobalFrame();
			if (type == DataType_Float3 || type == DataType_Orientation)
			{
				float	f[3];
				__builtin_memcpy(f, value, sizeof(f));
				const CFloat3	t = CCoordinateFrame::TransposeVector(ECoordinateFrame(0), global, CFloat3(f[0], f[1], f[2]), ignoreSigns);
				f[0] = t.x();
				f[1] = t.y();
				f[2] = t.z();
				__builtin_memcpy(value, f, sizeof(f));
			}
			else if (type == DataType_Int3)
			{
				const CInt3	t = CCoordinateFrame::TransposeInt3(ECoordinateFrame(0), global, CInt3(s32(value[0]), s32(value[1]), s32(value[2])), ignoreSigns);
				value[0] = u32(t.x());
				value[1] = u32(t.y());
				value[2] = u32(t.z());
			}
		}

		SExportValue	ReadExportValue(const CParticleNodePinIn *pin)
		{
			SExportValue	result;
			const CParticleNodeTemplateExport	*e = pin != nullptr ? pin->BoundExport() : nullptr;
			if (e == nullptr)
				return result;
			if (!e->IsPlainInputExport() && e->ExportedType() != DataType_Auto)
				return result;
			const EDataType			type = pin->Type();
			const SDataTypeInfo		&info = DataTypeInfo(type);
			result.m_Type = type;
			if (info.m_ScalarType == DataType_Float || type == DataType_Orientation)
				__builtin_memcpy(result.m_Value, &pin->m_ValueF, sizeof(result.m_Value));
			else if (info.m_ScalarType == DataType_Int)
				__builtin_memcpy(result.m_Value, &pin->m_ValueI, sizeof(result.m_Value));
			else if (info.m_ScalarType == DataType_Bool)
			{
				for (u32 i = 0; i < 4; ++i)
					result.m_Value[i] = pin->m_ValueB[i] ? 1u : 0u;
			}
			else
				result.m_Resource = pin->m_ValueD;
			const s32	semantic = e->m_Semantic;
			if (semantic == CParticleNodeTemplateExport::Semantic_3DCoordinate || semantic == CParticleNodeTemplateExport::Semantic_3DScale)
				ConvertExportValue(result.m_Value, type, semantic == CParticleNodeTemplateExport::Semantic_3DScale);
			return result;
		}

		s32	CompilerTypeOf(EDataType type)
		{
			const SDataTypeInfo	&info = DataTypeInfo(type);
			return info.m_ScriptType > 0 ? info.m_ScriptType : s32(BaseType_Bool);
		}

		u32	ExportDefaultFieldIndexF4()
		{
			static const u32	index = CParticleNodeTemplateExport::FindFieldIndex(CStringView("DefaultValueF4"));
			return index;
		}

		u32	ExportDefaultFieldIndexI4()
		{
			static const u32	index = CParticleNodeTemplateExport::FindFieldIndex(CStringView("DefaultValueI4"));
			return index;
		}

		u32	ExportDefaultFieldIndexB4()
		{
			static const u32	index = CParticleNodeTemplateExport::FindFieldIndex(CStringView("DefaultValueB4"));
			return index;
		}
	}

	CCompilerASTNode	*SASTGenerationContext::ConstantFromExportValue(const SCompilerLocation &location, const Nodegraph::SExportValue &value)
	{
		const Nodegraph::EDataType	type = value.m_Type;
		if (type == Nodegraph::DataType_Auto || !Nodegraph::IsValidDataType(type) || Nodegraph::DataTypeInfo(type).m_Type != type)
			return nullptr;
		const Nodegraph::SDataTypeInfo	&info = Nodegraph::DataTypeInfo(type);
		if (type == Nodegraph::DataType_Orientation)
		{
			float	f[4];
			__builtin_memcpy(f, value.m_Value, sizeof(f));
			const float	v[4] = { f[0] * 0.017453294f, f[1] * 0.017453294f, f[2] * 0.017453294f, 0.0f };
			return _Constant(m_ASTContext, location, type, v);
		}
		if (info.m_ScalarType == Nodegraph::DataType_Bool)
		{
			u8	b[4];
			for (u32 i = 0; i < 4; ++i)
				b[i] = value.m_Value[i] != 0 ? 1 : 0;
			return _Constant(m_ASTContext, location, type, b);
		}
		if (info.m_ScalarType == Nodegraph::DataType_Int || info.m_ScalarType == Nodegraph::DataType_Float)
			return _Constant(m_ASTContext, location, type, value.m_Value);
		return nullptr;		// sampler data: the sampler emission makes an anonymous sampler of the path
	}
}
