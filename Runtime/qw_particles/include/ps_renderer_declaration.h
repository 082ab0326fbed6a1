// Renderer declarations: the compiled description of one renderer of a layer
// as the runtime keeps it (the layer descriptor holds one array per renderer
// class, the layer compile cache stores and restores them). The front end's
// Nodegraph::CRenderer* descriptions are their compile-time source.
//
// - SRendererInput: which particle stream (index in the layer's storage, or
//   kInvalidIndex while unbound) feeds an input slot. Slots 0 to 99 are the
//   renderer class's fixed inputs (0 the position; a triangle's second and
//   third vertices are 11 and 12); slot 100 + i is additional input i.
// - SRendererAdditionalInput: a particle field the renderer reads by name,
//   with its compiler base type (kUnknownType while not known yet).
// - SRendererProperty: one value of a renderer feature's property (or the
//   enable flag of a feature): 16 bytes read by type, or a resource path.
//
// Look-ups are linear, first match wins, allocate nothing and never fail:
// a miss answers null, kInvalidIndex or the caller's default. Name id 0 never
// matches. The typed property look-ups do not compare m_Type: asking for the
// wrong type reads the same 16 bytes under another view.
//
// No lock: declarations change only while their layer is compiled or
// rebuilt; the look-ups only read and may run on any thread.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_string_id.h"
#include "kr_containers_array.h"
#include "mt_vector.h"
#include "mt_quaternion.h"

namespace Flarewisp
{
	class CParticleNodeTemplateExport;

	namespace Nodegraph
	{
		struct SExportValue;
	}

	enum ERendererClass : u32
	{
		Renderer_Billboard = 0,
		Renderer_Ribbon,
		Renderer_Mesh,
		Renderer_Triangle,
		Renderer_Decal,
		Renderer_Light,
		Renderer_Sound,
		Renderer_None,
		Renderer__Count = Renderer_None,
	};

	// "Billboard" to "Sound", "Unknown" for any other value.
	const char	*RendererClassName(u32 rendererClass);

	enum ERendererFeaturePropertyType : u32
	{
		PropertyType_FeatureEnabled = 0,	// one byte, set to 1
		PropertyType_Bool,
		PropertyType_Reserved,				// four words, never produced
		PropertyType_Int,
		PropertyType_Int2,
		PropertyType_Int3,
		PropertyType_Int4,
		PropertyType_Float,
		PropertyType_Float2,
		PropertyType_Float3,
		PropertyType_Float4,
		PropertyType_Orientation,			// quaternion x, y, z, w
		PropertyType_ImagePath,				// m_Path
		PropertyType_ImageAtlasPath,
		PropertyType_GeometryPath,
		PropertyType_AudioPath,
		PropertyType_None,					// a reset property
	};

	struct SRendererInput
	{
		u32		m_Semantic = 0;
		u32		m_StreamId = kInvalidIndex;
	};

	struct SRendererAdditionalInput
	{
		static constexpr u32	kUnknownType = 37;

		CStringId	m_Name;
		u32			m_Type = kUnknownType;		// compiler base-type id

		void	Set(CStringId name, u32 type) { m_Name = name; m_Type = type; }
	};

	struct SRendererProperty
	{
		static constexpr u32	kDefaultType = PropertyType_None;

		CStringId	m_Name;
		alignas(16) u32	m_Value[4] = {};
		CString		m_Path;
		u32			m_Type = kDefaultType;		// ERendererFeaturePropertyType
		u32			m_Semantic = 0;

		void	Reset();
		// From a compile-time value of the front end: its resource for the
		// sampler-data types, else its bool (first byte), four integers or four
		// floats by the type's scalar class; nothing for other classes.
		void	SetValue(const Nodegraph::SExportValue &value);
		void	SetValueRaw(const void *bytes16);
		// Name, semantic, type and value from a feature property export: the
		// defaults of its type, coordinates and scales converted from frame 0
		// to the global frame, an orientation built from its Euler angles.
		// Types without a property type keep the reset value.
		void	SetupFromExport(const CParticleNodeTemplateExport &exportNode);

		const bool		*ValueB() const { return reinterpret_cast<const bool*>(m_Value); }
		const s32		*ValueI() const { return reinterpret_cast<const s32*>(m_Value); }
		const float		*ValueF() const { return reinterpret_cast<const float*>(m_Value); }
		const CQuaternion	*ValueQ() const { return reinterpret_cast<const CQuaternion*>(m_Value); }
		const CString	*ValuePath() const { return &m_Path; }
	};

	struct SRendererDeclaration
	{
		static constexpr u32	kFirstAdditionalInput = 100;

		u32									m_RendererUID = 0;
		CString								m_MaterialPath;
		TArray<CString>						m_InterfacePaths;
		TArray<SRendererInput>				m_Inputs;
		TArray<SRendererAdditionalInput>	m_AdditionalInputs;
		TArray<SRendererProperty>			m_Properties;

		SRendererDeclaration() = default;
		SRendererDeclaration(SRendererDeclaration &&) = default;
		SRendererDeclaration	&operator=(SRendererDeclaration &&) = default;
		SRendererDeclaration(const SRendererDeclaration &) = delete;
		SRendererDeclaration	&operator=(const SRendererDeclaration &) = delete;

		const SRendererProperty			*FindProperty(CStringId name) const;
		const SRendererAdditionalInput	*FindAdditionalInput(CStringId name) const;
		u32		GetStreamId(u32 semantic) const;
		// The stream of slot 100 + the name's index in m_AdditionalInputs.
		u32		GetAdditionalInputStreamId(CStringId name) const;

		bool			GetPropertyValueB(CStringId name) const { return GetPropertyValueB(name, false); }
		bool			GetPropertyValueB(CStringId name, bool defaultValue) const;
		s32				GetPropertyValueI(CStringId name, s32 defaultValue) const;
		const CInt2		*GetPropertyValueI2(CStringId name, const CInt2 *defaultValue) const;
		const CInt3		*GetPropertyValueI3(CStringId name, const CInt3 *defaultValue) const;
		const CInt4		*GetPropertyValueI4(CStringId name, const CInt4 *defaultValue) const;
		float			GetPropertyValueF(CStringId name, float defaultValue) const;
		const CFloat2	*GetPropertyValueF2(CStringId name, const CFloat2 *defaultValue) const;
		const CFloat3	*GetPropertyValueF3(CStringId name, const CFloat3 *defaultValue) const;
		const CFloat4	*GetPropertyValueF4(CStringId name, const CFloat4 *defaultValue) const;
		const CQuaternion	*GetPropertyValueQ(CStringId name, const CQuaternion *defaultValue) const;
		const CString	*GetPropertyValuePath(CStringId name, const CString *defaultValue) const;
	};
}
