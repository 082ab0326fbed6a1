// PhysicsRayQueryParameters3D: a ray query.
#pragma once

#include "godot/classes/ref.hpp"
#include "godot/classes/ref_counted.hpp"

namespace godot
{
	// Builds ray queries through a static factory whose Ref owns the result; the default mask,
	// 4294967295, has all 32 layer bits set.
	class PhysicsRayQueryParameters3D : public RefCounted
	{
		GDNATIVE_CLASS(PhysicsRayQueryParameters3D, RefCounted)

	public:
		PhysicsRayQueryParameters3D() = default;

		static Ref<PhysicsRayQueryParameters3D>	create(const Vector3 &p_from, const Vector3 &p_to,
				uint32_t p_collision_mask = 4294967295u, const TypedArray<RID> &p_exclude = TypedArray<RID>());
	};
}
