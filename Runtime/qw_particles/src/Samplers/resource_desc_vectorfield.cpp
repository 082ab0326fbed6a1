// The VectorField resource descriptor: its fields, the loading of its field,
// the building of its two runtime descriptors and its per-thread noise.
#include "ps_samplers_vectorfield.h"

#include "ps_nodegraph_fields.h"
#include "ps_particles.h"
#include "resource_desc_loading.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "ge_coordinate_frame.h"
#include "kr_assert.h"
#include "kr_random_generators.h"

#include <math.h>

namespace Flarewisp
{
	// Holds the settings of a vector field and keeps one sampler descriptor in step with them:
	// procedural turbulence, or a grid filled from a loaded field. Edits arrive through the
	// handlers bound in the class definition. Noise edits rewrite the existing noise objects and
	// the descriptor's settings, while source, wrap and filter edits go through _RefreshResource,
	// which loads the field again and refills the grid. The loaded field calls back into this
	// object, so its listeners have to be removed while m_VectorField still points to it.
	CResourceDescriptor_VectorField::CResourceDescriptor_VectorField() : CResourceDescriptor(ClassRemapTypeIndex()) {}

	CResourceDescriptor_VectorField::~CResourceDescriptor_VectorField()
	{
		// The slots own their noise through raw pointers, so no thread may still be evaluating
		// noise once destruction starts.
		for (SNoiseSlot &slot : m_NoiseSlots)
		{
			Mem::Delete(slot.m_Noise);
			slot.m_Noise = nullptr;
		}
		// The retired list owns the objects GetThreadNoise took out of their slots after a seed
		// change. None of them is in a slot any more, so nothing is deleted twice.
		_FreeRetiredNoise();
		// A descriptor destroyed without being unlinked would leave dangling
		// entries on the field's lists.
		_LeaveFieldLists();
		// Comes after _LeaveFieldLists, which needs the pointer to find the field's lists.
		m_VectorField.Clear();
	}

	HBO::CClassDefinition	*CResourceDescriptor_VectorField::BuildClassDefinition(CResourceDescriptor_VectorField *p)
	{
		typedef CResourceDescriptor_VectorField	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_VectorField");
		if (def == nullptr)
			return nullptr;
		// Used by the fields that can be applied to existing objects without loading anything.
		const HBO::SFieldProperties	noise = HBO::FieldProp_OnModified(&C::_OnNoiseFieldModified);
		const HBO::SFieldProperties	source = HBO::FieldProp_OnModified(&C::_OnSourceFieldModified);
		// Binds _RefreshResource directly: wrap and filter edits load the field again and rebuild
		// the grid together with its data.
		const HBO::SFieldProperties	refresh = HBO::FieldProp_OnModified(&C::_RefreshResource);
		const HBO::SFieldProperties	external = HBO::FieldProp_IsIgnored(&C::_IsExternalIgnored);
		const HBO::SFieldProperties	procedural = HBO::FieldProp_IsIgnored(&C::_IsProceduralIgnored);
		const HBO::SFieldProperties	flow = HBO::FieldProp_IsIgnored(&C::_IsFlowIgnored);
		const HBO::SFieldProperties	unit = HBO::FieldProp_Semantic(24);
		// GlobalScale and Strength carry no source condition because both kinds of descriptor read
		// them: the noise in its octave table, the grid in its transform and strength. Octaves
		// starts at 1 since _SetupNoise takes 1 / n. Each later field needs the handler that
		// matches what its edit changes: noise for in-place settings, source or refresh for
		// anything that affects the loaded grid.
		def->SetCategory("VectorField")
			.AddField("GlobalScale", p->m_GlobalScale, HBO::FieldProp_Default<float>(1.0f) | noise |
					  HBO::FieldProp_Description("Overall vector-field scale, scales both the Strength and the Wavelength properties"))
			.AddField("Strength", p->m_Strength, HBO::FieldProp_Default<float>(0.1f) | noise)
			.AddField("DataSource", p->m_DataSource, Nodegraph::EnumFieldDesc<ESource>(Source_Procedural, { { "Procedural", Source_Procedural }, { "External", Source_External } }) | source)
			.AddField("VectorFieldResource", p->m_VectorFieldResource, HBO::FieldProp_Semantic(5) | external | source |
					  HBO::FieldProp_Description("Path of the vector-field file (.fga)"))
			.AddField("WrapSide", p->m_WrapSide, HBO::FieldProp_Default<bool>(true) | external | refresh)
			.AddField("WrapVertical", p->m_WrapVertical, HBO::FieldProp_Default<bool>(true) | external | refresh)
			.AddField("WrapDepth", p->m_WrapDepth, HBO::FieldProp_Default<bool>(true) | external | refresh)
			.AddField("WrapTime", p->m_WrapTime, HBO::FieldProp_Default<bool>(true) | external | refresh)
			.AddField("Filtering", p->m_Filtering, Nodegraph::EnumFieldDesc<s32>(GridInterpolator_Trilinear, {
						{ "Point", GridInterpolator_Point }, { "Trilinear", GridInterpolator_Trilinear }, { "Quadrilinear", GridInterpolator_Quadrilinear } }) | external | refresh)
			.AddField("Wavelength", p->m_Wavelength, HBO::FieldProp_Default<float>(0.5f) | HBO::FieldProp_Min<float>(1e-5f) | procedural | noise)
			.AddField("Octaves", p->m_Octaves, HBO::FieldProp_Default<u32>(2) | HBO::FieldProp_MinMax<u32>(1u, 12u) | procedural | noise)
			.AddField("Lacunarity", p->m_Lacunarity, HBO::FieldProp_Default<float>(0.5f) | HBO::FieldProp_MinMax<float>(0.0f, 1.0f) | unit | procedural | noise)
			.AddField("Gain", p->m_Gain, HBO::FieldProp_Default<float>(0.5f) | HBO::FieldProp_MinMax<float>(0.0f, 1.0f) | unit | procedural | noise)
			.AddField("Interpolator", p->m_Interpolator, Nodegraph::EnumFieldDesc<EInterpolator>(Interpolator_Cubic, {
						{ "Linear", Interpolator_Linear }, { "Cubic", Interpolator_Cubic }, { "Quintic", Interpolator_Quintic } }) | procedural | noise |
					  HBO::FieldProp_Description("Cubic and Quintic apply to procedural vector fields only"))
			.SetCategory("Animation")
			.AddField("TimeScale", p->m_TimeScale, HBO::FieldProp_Default<float>(0.0f) | procedural | noise |
					  HBO::FieldProp_Description("Speed of the animated turbulence. 0 means no animation (TimeBase is still used), 1 means the animation loops every 1 second, "
												 "0.1 means the animation moves slower, and loops every 10 seconds."))
			.AddField("TimeBase", p->m_TimeBase, HBO::FieldProp_Default<float>(0.0f) | procedural | noise)
			.AddField("TimeRandomVariation", p->m_TimeRandomVariation, HBO::FieldProp_Default<float>(0.5f) | HBO::FieldProp_MinMax<float>(0.0f, 1.0f) | unit | procedural | noise)
			.SetCategory("VectorField.Advanced")
			.AddField("FlowFactor", p->m_FlowFactor, HBO::FieldProp_Default<float>(1.0f) | HBO::FieldProp_MinMax<float>(-2.0f, 2.0f) | unit | flow | noise)
			.AddField("DivergenceFactor", p->m_DivergenceFactor, HBO::FieldProp_Default<float>(0.0f) | HBO::FieldProp_MinMax<float>(-2.0f, 2.0f) | unit | flow | noise)
			.AddField("InitialSeed", p->m_InitialSeed, HBO::FieldProp_Default<u32>(0x4269CAFEu) | procedural | noise)
			.AddField("FastFakeFlow", p->m_FastFakeFlow, HBO::FieldProp_Default<bool>(false) | procedural | noise)
			.AddField("GainMultiplier", p->m_GainMultiplier, HBO::FieldProp_Default<float>(1.0f) | HBO::FieldProp_Min<float>(1.0f) | procedural | noise |
					  HBO::FieldProp_Description("Multiplier applied to gain. WARNING: Setting this above 1.0 will can produce unstable noise.\n"
												 "Prefer tweaking gain in its [0,1] range and not using GainMultiplier"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_VectorField)

	//----------------------------------------------------------------------------
	// Field states and derived settings

	u32		CResourceDescriptor_VectorField::_ExternalFieldState() const { return m_DataSource == Source_External ? 0u : 2u; }
	// For the two known sources exactly one of this and _ExternalFieldState is 0. A source value
	// that is neither gives 2 for both.
	u32		CResourceDescriptor_VectorField::_ProceduralFieldState() const { return m_DataSource == Source_Procedural ? 0u : 2u; }
	// Zero needs both conditions: a procedural source and m_FastFakeFlow off. Procedural with fast
	// flow gives 1, and so does an external source whatever the flag says.
	u32		CResourceDescriptor_VectorField::_FlowFieldState() const { return m_DataSource != Source_Procedural || m_FastFakeFlow ? 1u : 0u; }

	// Turns the side, vertical, depth and time switches into bits by storage axis. The result
	// depends on the global coordinate frame, so it is computed on each call and a frame change
	// has to rebuild the grid.
	u32		CResourceDescriptor_VectorField::_WrapMask() const
	{
		// Entries 0, 1 and 2 are read as the side, vertical and depth axes, each a signed axis
		// number counted from 1.
		const s32	*axes = CCoordinateFrame::AxisMapping(CCoordinateFrame::GlobalFrame());
		// The sign is dropped because wrapping an axis is the same in both directions. Axis 1
		// gives 1, axis -2 gives 2 and axis 3 gives 4; an entry must not be 0, as the shift count
		// would underflow.
		const auto	bit = [](s32 axis) { return 1u << (u32(axis < 0 ? -axis : axis) - 1u); };
		u32	mask = 0;
		if (m_WrapSide)
			mask |= bit(axes[0]);
		if (m_WrapVertical)
			mask |= bit(axes[1]);
		if (m_WrapDepth)
			mask |= bit(axes[2]);
		// Time is not a spatial axis, so it skips the frame mapping and takes the bit after the
		// three spatial ones. With axes 1, -3, 2 and only side and time on, the mask is 1 | 8 = 9.
		if (m_WrapTime)
			mask |= 8u;
		return mask;
	}

	// Limits the stored setting to 0 to 2 before it reaches the grid.
	u32		CResourceDescriptor_VectorField::_Filter() const
	{
		// The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295 and comes
		// out as 2, while 1 stays 1.
		const u32	f = u32(m_Filtering);
		return f > 2u ? 2u : f;
	}

	//----------------------------------------------------------------------------
	// Edits and reloads

	bool	CResourceDescriptor_VectorField::_OnNoiseFieldModified()
	{
		// Empty slots are skipped, since GetThreadNoise sets up their noise from the current
		// fields when it builds it. _SetupNoise does not read the seed, so an InitialSeed edit
		// takes effect in GetThreadNoise, which compares it with the slot's own.
		for (SNoiseSlot &slot : m_NoiseSlots)
			if (slot.m_Noise != nullptr)
				_SetupNoise(*slot.m_Noise);
		// False keeps the grid values already loaded. The call still matters for an external
		// source, as GlobalScale and Strength edits land here too.
		_UpdateSamplerDescriptor(false);
		_NotifyModified();
		return true;
	}

	// Rebuilds before notifying, so that whoever reacts to the notification finds the descriptor
	// of the new source.
	bool	CResourceDescriptor_VectorField::_OnSourceFieldModified()
	{
		_RefreshResource();
		_NotifyModified();
		return true;
	}

	// Serves both of the field's lists, reload and frame change, as either makes the grid data or
	// the wrap bits stale. It runs inside the field's own notification, and _RefreshResource
	// removes and adds this same callback during that call.
	void	CResourceDescriptor_VectorField::_OnVectorFieldNotified(CVectorField *)
	{
		_RefreshResource();
		_NotifyModified();
	}

	// Applies all fields at once, as the edit handlers do one at a time. A field that cannot be
	// loaded does not fail the build: the result of _RefreshResource is not looked at, and the
	// grid is left empty.
	bool	CResourceDescriptor_VectorField::Build()
	{
		// Nothing samples while the effect reloads: objects retired by seed
		// changes can go now.
		_FreeRetiredNoise();
		for (SNoiseSlot &slot : m_NoiseSlots)
			if (slot.m_Noise != nullptr)
				_SetupNoise(*slot.m_Noise);
		// Settings only at this point; _RefreshResource below loads the field and fills in the
		// grid data.
		_UpdateSamplerDescriptor(false);
		_NotifyModified();
		_RefreshResource();
		return CResourceDescriptor::Build();
	}

	// Lets go of the field before the base class unlinks. The destructor repeats these steps,
	// which then do nothing because the field pointer is already clear.
	void	CResourceDescriptor_VectorField::VirtualUnlink()
	{
		_LeaveFieldLists();
		m_VectorField.Clear();
		CResourceDescriptor::VirtualUnlink();
	}

	// Does nothing without a field, so it can be called at any time, but it must run before
	// m_VectorField is cleared or replaced.
	void	CResourceDescriptor_VectorField::_LeaveFieldLists()
	{
		CVectorField	*field = m_VectorField.Get();
		if (field == nullptr)
			return;
		// Built from the same method and object as in _RefreshResource, because Remove has to
		// recognise the callback added there. Change both places together.
		const CVectorField::CListenerChain::SCallback	cb = CVectorField::CListenerChain::Make<CResourceDescriptor_VectorField, &CResourceDescriptor_VectorField::_OnVectorFieldNotified>(this);
		field->m_OnReloaded.Remove(cb);
		field->m_OnCoordinateFrameChanged.Remove(cb);
	}

	// Drops the current field, loads it again if the source is external, and rebuilds the
	// descriptor. It returns true even when loading fails.
	bool	CResourceDescriptor_VectorField::_RefreshResource()
	{
		// Must come first, while the old field is still reachable. The load may well return the
		// same field, which would otherwise end up with this listener on its lists twice.
		_LeaveFieldLists();
		m_VectorField.Clear();
		// Without a context or a manager there is nothing to load with: the
		// grid stays reset.
		if (m_DataSource == Source_External)
			m_VectorField = ResourceDescLoading::Load<CVectorField>(*this, m_VectorFieldResource);
		// Null for a procedural source or a failed load; there is then nothing to listen to.
		if (CVectorField *field = m_VectorField.Get())
		{
			const CVectorField::CListenerChain::SCallback	cb = CVectorField::CListenerChain::Make<CResourceDescriptor_VectorField, &CResourceDescriptor_VectorField::_OnVectorFieldNotified>(this);
			field->m_OnReloaded.Add(cb);
			field->m_OnCoordinateFrameChanged.Add(cb);
		}
		// True because the field may be a different one or none at all, so the old grid values
		// cannot stay. The procedural branch ignores the flag.
		_UpdateSamplerDescriptor(true);
		return true;
	}

	//----------------------------------------------------------------------------
	// The runtime descriptors

	bool	CResourceDescriptor_VectorField::_SetupGrid(CParticleSamplerDescriptor_VectorField_Grid &grid, bool setupGridData) const
	{
		// A uniform scale on the first three rows, with the last row left from the identity so
		// there is no offset. A GlobalScale of 2 gives the diagonal 2, 2, 2, 1.
		const float	g = m_GlobalScale;
		CFloat4x4	transform = CFloat4x4::Identity();
		transform[0] = CFloat4(g, 0.0f, 0.0f, 0.0f);
		transform[1] = CFloat4(0.0f, g, 0.0f, 0.0f);
		transform[2] = CFloat4(0.0f, 0.0f, g, 0.0f);
		const u32	wrap = _WrapMask();
		const u32	filter = _Filter();
		// The cheap path: only settings are written and the values taken from the field stay in
		// place.
		if (!setupGridData)
		{
			grid.SetFilteringAndWrap(wrap, filter);
			grid.SetTransform(transform);
			grid.SetStrength(m_Strength);
			return true;
		}
		// Cleared before the field is looked at, so that a missing or empty field leaves an empty
		// grid instead of the previous field's values. That case counts as success; only
		// SetupFromVectorField can make this method fail.
		grid.Clear();
		const CVectorField	*field = m_VectorField.Get();
		if (field == nullptr || field->Empty())
			return true;
		return grid.SetupFromVectorField(*field, transform, wrap, filter, m_Strength);
	}

	// Updates the held descriptor in place where its class still fits, so others holding a
	// reference to it see the new settings. The flag matters only to the grid.
	CParticleSamplerDescriptor	*CResourceDescriptor_VectorField::_UpdateSamplerDescriptor(bool setupGridData)
	{
		const u32	source = u32(m_DataSource);
		// The held object is of the class built for m_BuiltSource.
		if (source != m_BuiltSource)
			m_SamplerDescriptor = nullptr;
		// Recorded even if the allocation below fails. The descriptor is then null, and the next
		// call tries again.
		m_BuiltSource = source;
		PParticleSamplerDescriptor	desc = m_SamplerDescriptor;
		if (source == Source_Procedural)
		{
			if (desc == nullptr)
				desc = Mem::New<CParticleSamplerDescriptor_VectorField_Default>();
			if (desc != nullptr)
				static_cast<CParticleSamplerDescriptor_VectorField_Default*>(desc.Get())->Setup(this);
		}
		else if (source == Source_External)
		{
			if (desc == nullptr)
				desc = Mem::New<CParticleSamplerDescriptor_VectorField_Grid>();
			if (desc != nullptr)
				_SetupGrid(*static_cast<CParticleSamplerDescriptor_VectorField_Grid*>(desc.Get()), setupGridData);
		}
		// With a source that is neither of the two, nothing is built and this stays null.
		m_SamplerDescriptor = desc;
		return m_SamplerDescriptor.Get();
	}

	// Makes a separate object on each call, unlike _UpdateSamplerDescriptor, which reuses the held
	// one. The result is null for an unknown source.
	PParticleSamplerDescriptor	CResourceDescriptor_VectorField::NewDefaultDescriptor()
	{
		if (m_DataSource == Source_Procedural)
			return NewDefaultDescriptor_Procedural();
		if (m_DataSource == Source_External)
			return NewDefaultDescriptor_Grid();
		return nullptr;
	}

	PParticleSamplerDescriptor	CResourceDescriptor_VectorField::NewDefaultDescriptor_Procedural()
	{
		if (m_DataSource != Source_Procedural)
			return nullptr;
		PParticleSamplerDescriptor_VectorField_Default	desc = Mem::New<CParticleSamplerDescriptor_VectorField_Default>();
		if (desc != nullptr)
			desc->Setup(this);
		QW_ASSERT_MESSAGE(false, "<Not implemented>");
		return desc;
	}

	// Gives the caller a grid of its own, filled from the field this descriptor already holds.
	PParticleSamplerDescriptor	CResourceDescriptor_VectorField::NewDefaultDescriptor_Grid()
	{
		if (m_DataSource != Source_External)
			return nullptr;
		PParticleSamplerDescriptor_VectorField_Grid	desc = Mem::New<CParticleSamplerDescriptor_VectorField_Grid>();
		// Nothing is loaded here: if _RefreshResource has not obtained a field, the new grid comes
		// out empty.
		if (desc != nullptr)
			_SetupGrid(*desc, true);
		return desc;
	}

	//----------------------------------------------------------------------------
	// Equivalence

	bool	CResourceDescriptor_VectorField::IsEquivalent(const CResourceDescriptor *other) const
	{
		// An object of another class is never equivalent. Only the settings are compared, not the
		// loaded field or the noise, so a new field that affects the result has to be added to the
		// comparison below.
		const CResourceDescriptor_VectorField	*o = HBO::Cast<CResourceDescriptor_VectorField>(other);
		if (o == nullptr)
			return false;
		// Floats compare numerically: a NaN never matches, -0.0 matches 0.0.
		return m_GlobalScale == o->m_GlobalScale && m_Strength == o->m_Strength && m_DataSource == o->m_DataSource &&
			   m_VectorFieldResource == o->m_VectorFieldResource &&
			   m_WrapSide == o->m_WrapSide && m_WrapVertical == o->m_WrapVertical && m_WrapDepth == o->m_WrapDepth && m_WrapTime == o->m_WrapTime &&
			   m_Filtering == o->m_Filtering && m_Wavelength == o->m_Wavelength && m_Octaves == o->m_Octaves &&
			   m_Lacunarity == o->m_Lacunarity && m_Gain == o->m_Gain && m_Interpolator == o->m_Interpolator &&
			   m_TimeScale == o->m_TimeScale && m_TimeBase == o->m_TimeBase && m_TimeRandomVariation == o->m_TimeRandomVariation &&
			   m_FlowFactor == o->m_FlowFactor && m_DivergenceFactor == o->m_DivergenceFactor && m_InitialSeed == o->m_InitialSeed &&
			   m_FastFakeFlow == o->m_FastFakeFlow && m_GainMultiplier == o->m_GainMultiplier;
	}
}
