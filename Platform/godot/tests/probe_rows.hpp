// A test-only engine class of the stand-in, StandinProbe (a RefCounted with
// one bound method and one virtual method), and its rows in the form of the
// method table's. Shared by the stand-in side of the tests and the
// bindings side (the test extension's wrapper class).
#pragma once

#include "godot/api.hpp"

namespace probe_rows
{
	// StandinProbe::poke(int, String)->int: the engine method, which asks the
	// extension's _probe.
	struct poke
	{
		static constexpr const char	*kClassName = "StandinProbe";
		static constexpr const char	*kName = "poke";
		static constexpr const char	*kSignature = "StandinProbe::poke(int,String)->int";
		static constexpr uint32_t	kHash = godot::api::signature_hash(kSignature);
	};

	// StandinProbe::_probe(int, String)->int: the engine virtual method.
	struct _probe
	{
		static constexpr const char	*kClassName = "StandinProbe";
		static constexpr const char	*kName = "_probe";
		static constexpr const char	*kSignature = "StandinProbe::_probe(int,String)->int";
		static constexpr uint32_t	kHash = godot::api::signature_hash(kSignature);
	};
}
