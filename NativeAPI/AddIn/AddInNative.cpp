// Component entry points live here until the component class lands.
